// The PowerPC back end: descriptions, selectors, the TOC and GOT, the
// function descriptor tables of ELFv1 objects, the PLT with its glink code
// and PLT-call stubs, TLS with its relaxations, and the relocation scan
// and apply of static and dynamic links.
//
// Long-branch stubs of position-independent 64-bit output load a
// destination beyond a branch's reach from the branch lookup table through
// the TOC pointer; those of absolute output build its address themselves,
// and so serve callers whatever their r2 holds.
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

template <int size, bool big>
constexpr Target_description make_powerpc_description() {
  return Target_description{
      .address_size = size,
      .big_endian = big,
      .elf_machine = size == 64 ? elf::EM_PPC64 : elf::EM_PPC,
      .makes_own_symbols = false,
      .resolves_symbols = size == 64,
      .fills_code_gaps = false,
      .stack_executable_by_default = size == 32,
      .icf_inlines_merge_sections = false,
      .wrap_prefix_char = 0,
      .default_interpreter = "/usr/lib/ld.so.1",
      .default_text_address = 0x10000000u,
      .default_max_page_size = 0x10000u,
      .default_common_page_size = 0x1000u,
      .separate_code_segment = false,
      .default_rodata_gap = 0,
      .small_common_index = elf::SHN_UNDEF,
      .large_common_index = elf::SHN_UNDEF,
      .small_common_flags = 0,
      .large_common_flags = 0,
      .attributes_section_name = nullptr,
      .attributes_vendor_name = nullptr,
      .default_entry_symbol = "_start",
      .hash_word_bits = 32,
  };
}

template <int size, bool big>
constexpr Target_description powerpc_record = make_powerpc_description<size, big>();

[[noreturn]] void fail(const char* function) {
  report_internal_error(__FILE__, __LINE__, function);
}

inline uint64_t ha(uint64_t v) { return ((v + 0x8000) >> 16) & 0xffff; }
inline uint64_t lo(uint64_t v) { return v & 0xffff; }

// How a relocation is applied: the field, the value and the check.
enum Ppc_field : uint8_t {
  FIELD_NONE,
  FIELD_WORD32,     // a 32-bit word
  FIELD_WORD64,     // a 64-bit word
  FIELD_HALF16,     // a 16-bit field
  FIELD_HALF16_DS,  // a 16-bit field whose low two bits stay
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
enum Ppc_check : uint8_t { CHECK_NONE, CHECK_SIGNED, CHECK_BITFIELD };

uint64_t value_part(uint64_t v, Ppc_part part) {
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
    {ppc::R_PPC64_ADDR16, FIELD_HALF16, VALUE_ABS, PART_ALL, CHECK_BITFIELD, false},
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
    {ppc::R_PPC64_GOT16, FIELD_HALF16, VALUE_GOT, PART_ALL, CHECK_SIGNED, false},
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
    {ppc::R_PPC64_TOC16, FIELD_HALF16, VALUE_TOC_REL, PART_ALL, CHECK_SIGNED, true},
    {ppc::R_PPC64_TOC16_LO, FIELD_HALF16, VALUE_TOC_REL, PART_LO, CHECK_NONE, true},
    {ppc::R_PPC64_TOC16_HI, FIELD_HALF16, VALUE_TOC_REL, PART_HI, CHECK_NONE, true},
    {ppc::R_PPC64_TOC16_HA, FIELD_HALF16, VALUE_TOC_REL, PART_HA, CHECK_NONE, true},
    {ppc::R_PPC64_TOC, FIELD_WORD64, VALUE_TOC, PART_ALL, CHECK_NONE, true},
    {ppc::R_PPC64_ADDR16_DS, FIELD_HALF16_DS, VALUE_ABS, PART_ALL, CHECK_SIGNED, true},
    {ppc::R_PPC64_ADDR16_LO_DS, FIELD_HALF16_DS, VALUE_ABS, PART_LO, CHECK_NONE, true},
    {ppc::R_PPC64_TOC16_DS, FIELD_HALF16_DS, VALUE_TOC_REL, PART_ALL, CHECK_SIGNED, true},
    {ppc::R_PPC64_TOC16_LO_DS, FIELD_HALF16_DS, VALUE_TOC_REL, PART_LO, CHECK_NONE, true},
    {ppc::R_PPC64_TOCSAVE, FIELD_NONE, VALUE_ABS, PART_ALL, CHECK_NONE, true},
    {ppc::R_PPC64_TPREL16, FIELD_HALF16, VALUE_TPREL, PART_ALL, CHECK_SIGNED, false},
    {ppc::R_PPC64_TPREL16_LO, FIELD_HALF16, VALUE_TPREL, PART_LO, CHECK_NONE, false},
    {ppc::R_PPC64_TPREL16_HI, FIELD_HALF16, VALUE_TPREL, PART_HI, CHECK_NONE, false},
    {ppc::R_PPC64_TPREL16_HA, FIELD_HALF16, VALUE_TPREL, PART_HA, CHECK_NONE, false},
    {ppc::R_PPC64_TPREL16_DS, FIELD_HALF16_DS, VALUE_TPREL, PART_ALL, CHECK_SIGNED, true},
    {ppc::R_PPC64_TPREL16_LO_DS, FIELD_HALF16_DS, VALUE_TPREL, PART_LO, CHECK_NONE, true},
    {ppc::R_PPC64_TPREL64, FIELD_WORD64, VALUE_TPREL, PART_ALL, CHECK_NONE, true},
    {ppc::R_PPC64_DTPREL16, FIELD_HALF16, VALUE_DTPREL, PART_ALL, CHECK_SIGNED, false},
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
    {ppc::R_PPC64_REL16, FIELD_HALF16, VALUE_REL, PART_ALL, CHECK_SIGNED, false},
    {ppc::R_PPC64_REL16_LO, FIELD_HALF16, VALUE_REL, PART_LO, CHECK_NONE, false},
    {ppc::R_PPC64_REL16_HI, FIELD_HALF16, VALUE_REL, PART_HI, CHECK_NONE, false},
    {ppc::R_PPC64_REL16_HA, FIELD_HALF16, VALUE_REL, PART_HA, CHECK_NONE, false},
    // The address of a function's local entry.
    {ppc::R_PPC64_ADDR64_LOCAL, FIELD_WORD64, VALUE_ABS, PART_ALL, CHECK_NONE, true},
    {ppc::R_PPC64_SECTOFF, FIELD_HALF16, VALUE_SECTOFF, PART_ALL, CHECK_SIGNED, false},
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

const Ppc_reloc_howto* find_howto(uint32_t type, int size) {
  if (size == 32)
    for (const Ppc_reloc_howto& h : howtos32)
      if (h.type == type) return &h;
  if (type >= howto_index.size() || howto_index[type] == 0) return nullptr;
  const Ppc_reloc_howto& h = howtos[howto_index[type] - 1];
  if (size == 64 && (type == ppc32_pltrel24 || type == ppc32_local24pc)) return nullptr;
  return h.only_64 && size != 64 ? nullptr : &h;
}

const char* reloc_name(uint32_t type, int size) {
  const char* n = size == 64 ? elf::find_reloc_name(elf::ppc64_reloc_names, type)
                             : elf::find_reloc_name(elf::ppc_reloc_names, type);
  return n != nullptr ? n : "unknown";
}

// Bytes of the field at r_offset a relocation of the field touches, and how
// far before r_offset its instruction starts.
unsigned field_bytes(Ppc_field f) {
  switch (f) {
    case FIELD_NONE: return 0;
    case FIELD_HALF16:
    case FIELD_HALF16_DS: return 2;
    case FIELD_WORD64: return 8;
    default: return 4;
  }
}

bool fits16(uint64_t v) {
  int64_t sv = static_cast<int64_t>(v);
  return sv >= -0x8000 && sv < 0x8000;
}

// Whether an instruction can take the low part of a TOC-relative offset
// with r2 as its base register.
bool is_toc_low_part_insn(uint32_t insn, uint32_t type) {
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

bool is_toc_low_part_type(uint32_t type) {
  return type == ppc::R_PPC64_TOC16_LO || type == ppc::R_PPC64_TOC16_LO_DS;
}

// addis rT, r2, d
bool is_addis_r2(uint32_t insn) { return (insn & 0xfc1f0000u) == 0x3c020000u; }

// Whether the TOC optimisation looks at a relocation's instruction.
bool toc_reference_reads_code(uint32_t type) {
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
void report_linkage_table_error(const Branch_destination& to) {
  const Object* object = to.plt != nullptr ? to.plt->object() : to.object;
  std::string name = to.plt != nullptr ? to.plt->readable_name()
                                       : "local symbol " + std::to_string(to.plt_local);
  link_error(_("%s: linkage table error against `%s'"),
             object != nullptr ? object->name().c_str() : "", name.c_str());
}

}  // namespace

// The GOT: its first word holds the TOC pointer, the other words the
// entries of the TLS and GOT relocations.
// In 32-bit output the header is three words at _GLOBAL_OFFSET_TABLE_:
// the address of .dynamic, then two words the loader fills for lazy
// binding (its resolver and the module's handle).
template <int size, bool big>
class Output_data_got_powerpc : public Output_data_got<size, big> {
 public:
  Output_data_got_powerpc(const Target_powerpc<size, big>* target, const Output_layout* layout)
      : target_(target), layout_(layout) {
    for (unsigned i = 0; i < (size == 64 ? 1 : 3); ++i) this->add_constant(0);
  }

 protected:
  void do_write(Output_image_file* of) override {
    if constexpr (size == 64) {
      this->replace_constant(0, target_->toc_pointer());
    } else {
      const Output_section* dynamic = layout_->output_section_by_name(".dynamic");
      this->replace_constant(0, dynamic != nullptr ? dynamic->address() : 0);
    }
    Output_data_got<size, big>::do_write(of);
  }

 private:
  const Target_powerpc<size, big>* target_;
  const Output_layout* layout_;
};

// The lazy-binding code: a resolver entry that finds the loader's resolver
// and its module handle in the PLT header, then one branch per PLT entry.
// Until the loader binds an entry, the entry holds the address of its
// branch here; the resolver learns the entry's index from r0 (ELFv1) or
// works it out from r12, which the PLT-call stub loaded (ELFv2).
template <int size, bool big>
class Output_data_glink_powerpc;

// The PLT: space the loader fills (64-bit), or one word per entry that
// first leads into the glink code (32-bit).
template <int size, bool big>
class Output_data_plt_powerpc : public Output_section_data_build {
 public:
  explicit Output_data_plt_powerpc(const Target_powerpc<size, big>* target)
      : Output_section_data_build(size / 8), target_(target) {}
  void set_size(uint64_t bytes) { set_current_data_size(bytes); }
  // The IPLT's words are all the loader's (or the start code's).
  void set_writes_words(bool writes) { writes_words_ = writes; }

 protected:
  void do_write(Output_image_file* of) override {
    if constexpr (size == 32) {
      if (!writes_words_) return;
      uint64_t bytes = this->data_size();
      unsigned char* view = of->get_output_view(this->offset(), bytes);
      uint32_t glink = static_cast<uint32_t>(target_->glink_address());
      for (uint64_t i = 0; i < bytes / 4; ++i)
        elf::Endian<big>::w32(view + 4 * i, glink + 4 * static_cast<uint32_t>(i));
    } else {
      (void)of;
    }
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, writes_words_ ? "** PLT" : "** IPLT");
  }

 private:
  const Target_powerpc<size, big>* target_;
  bool writes_words_ = true;
};

template <int size, bool big>
class Output_data_glink_powerpc : public Output_section_data_build {
 public:
  explicit Output_data_glink_powerpc(const Target_powerpc<size, big>* target)
      : Output_section_data_build(16), target_(target) {}
  // Room for n PLT entries: a branch each, after the index load of ELFv1;
  // in 32-bit output a word each in front of the resolver.
  void set_entry_count(unsigned n) {
    if constexpr (size == 32) {
      lazy_size_ = n == 0 ? 0 : 64 + ((4 * uint64_t{n - 1} + 15) & ~uint64_t{15});
    } else {
      uint64_t lazy = 64 + 4 * uint64_t{n};
      if (target_->abiversion() < 2)
        lazy += 4 * uint64_t{n} + (n > 0x8000 ? 4 * (n - 0x8000) : 0);
      lazy_size_ = n == 0 ? 0 : (lazy + 15) & ~uint64_t{15};
    }
    set_current_data_size(lazy_size_ + 16 * global_entries_.size());
  }
  // ELFv2 absolute code: the 16-byte stub that stands for a function
  // whose entry is in the PLT or IPLT as its address (a global symbol's,
  // or a local IFUNC's).
  void add_global_entry(const Branch_destination& to) {
    if (global_entries_.try_emplace(to, 16 * global_entries_.size()).second)
      set_current_data_size(lazy_size_ + 16 * global_entries_.size());
  }
  // The bytes of the lazy-binding entries and their resolver, 0 for none.
  uint64_t lazy_size() const { return lazy_size_; }
  bool global_entry(const Branch_destination& to, uint64_t* address) const {
    auto p = global_entries_.find(to);
    if (p == global_entries_.end()) return false;
    *address = this->address() + lazy_size_ + p->second;
    return true;
  }

 protected:
  void do_write(Output_image_file* of) override {
    using E = elf::Endian<big>;
    uint64_t bytes = this->data_size();
    if (bytes == 0) return;
    unsigned char* view = of->get_output_view(this->offset(), bytes);
    for (const auto& [to, offset] : global_entries_) {
      // addis r12,r12,d@ha; ld r12,d@l(r12); mtctr r12; bctr, with r12 the
      // stub's own address on entry.
      uint64_t at = this->address() + lazy_size_ + offset;
      uint64_t d = target_->plt_entry_address(to) - at;
      int64_t sd = static_cast<int64_t>(d);
      if (sd < -0x80008000LL || sd > 0x7fff7fffLL || (d & 3) != 0)
        report_linkage_table_error(to);
      const uint32_t words[4] = {0x3d8c0000u | static_cast<uint32_t>(ha(d)),
                                 0xe98c0000u | static_cast<uint32_t>(lo(d)), 0x7d8903a6u,
                                 0x4e800420u};
      for (int i = 0; i < 4; ++i)
        elf::Endian<big>::w32(view + lazy_size_ + offset + 4 * i, words[i]);
    }
    if (lazy_size_ == 0) return;
    if constexpr (size == 32) {
      write_32(view, lazy_size_);
      return;
    }
    // The resolver adds this to the address of offset 16.
    E::w64(view, target_->plt_address() - this->address() - 16);
    static constexpr uint32_t resolver_v1[14] = {
        0x7d8802a6u,  // mflr r12
        0x429f0005u,  // bcl 20,31,.+4
        0x7d6802a6u,  // mflr r11
        0xe84bfff0u,  // ld r2,-16(r11)
        0x7d8803a6u,  // mtlr r12
        0x7d625a14u,  // add r11,r2,r11
        0xe98b0000u,  // ld r12,0(r11)
        0xe84b0008u,  // ld r2,8(r11)
        0x7d8903a6u,  // mtctr r12
        0xe96b0010u,  // ld r11,16(r11)
        0x4e800420u,  // bctr
        0x60000000u, 0x60000000u, 0x60000000u,
    };
    static constexpr uint32_t resolver_v2[14] = {
        0x7c0802a6u,  // mflr r0
        0x429f0005u,  // bcl 20,31,.+4
        0x7d6802a6u,  // mflr r11
        0xf8410018u,  // std r2,24(r1)
        0xe84bfff0u,  // ld r2,-16(r11)
        0x7c0803a6u,  // mtlr r0
        0x7d8b6050u,  // subf r12,r11,r12
        0x7d625a14u,  // add r11,r2,r11
        0x380cffd0u,  // addi r0,r12,-48
        0xe98b0000u,  // ld r12,0(r11)
        0x7800f082u,  // rldicl r0,r0,62,2
        0x7d8903a6u,  // mtctr r12
        0xe96b0008u,  // ld r11,8(r11)
        0x4e800420u,  // bctr
    };
    const bool v2 = target_->abiversion() >= 2;
    for (unsigned i = 0; i < 14; ++i)
      E::w32(view + 8 + 4 * i, v2 ? resolver_v2[i] : resolver_v1[i]);
    unsigned n = target_->plt_entry_count();
    uint64_t at = 64;
    for (unsigned i = 0; i < n; ++i) {
      // ELFv1 entries first load their index into r0.
      if (!v2 && i < 0x8000) {
        E::w32(view + at, 0x38000000u | i);  // li r0,i
        at += 4;
      } else if (!v2) {
        E::w32(view + at, 0x3c000000u | (i >> 16));         // lis r0,i@h
        E::w32(view + at + 4, 0x60000000u | (i & 0xffff));  // ori r0,r0,i@l
        at += 8;
      }
      E::w32(view + at, 0x48000000u | (static_cast<uint32_t>(8 - at) & 0x03fffffcu));
      at += 4;
    }
    for (; at + 4 <= lazy_size_; at += 4) E::w32(view + at, 0x60000000u);
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, "** glink");
  }

 private:
  // 32-bit: PLT word i holds the address of word i here, which branches
  // (or slides) to the resolver at the end; the resolver turns it into
  // the offset of the entry's relocation, 12 * i, in r11 and enters the
  // loader through the GOT header.
  void write_32(unsigned char* view, uint64_t bytes) {
    using E = elf::Endian<big>;
    const uint32_t r = static_cast<uint32_t>(bytes - 64);
    const uint32_t a = static_cast<uint32_t>(this->address());
    const uint32_t g = static_cast<uint32_t>(target_->got_address());
    for (uint32_t o = 0; o < r; o += 4)
      E::w32(view + o, o + 32 < r ? 0x48000000u + (r - o) : 0x60000000u);
    auto h = [](uint32_t v) { return static_cast<uint32_t>(ha(v)); };
    auto l = [](uint32_t v) { return static_cast<uint32_t>(lo(v)); };
    uint32_t words[16];
    if (Target_powerpc<size, big>::position_independent()) {
      const uint32_t d = g - (a + static_cast<uint32_t>(bytes) - 52);
      const uint32_t s52 = static_cast<uint32_t>(bytes) - 52;
      const bool u = h(d + 4) != h(d + 8);
      const uint32_t pic[16] = {0x3d6b0000u | h(s52),  // addis r11,r11,ha(S-52)
                                0x7c0802a6u,           // mflr r0
                                0x429f0005u,           // bcl 20,31,.+4
                                0x396b0000u | l(s52),  // addi r11,r11,lo(S-52)
                                0x7d8802a6u,           // mflr r12
                                0x7c0803a6u,           // mtlr r0
                                0x7d6c5850u,           // subf r11,r12,r11
                                0x3d8c0000u | h(d + 4),
                                (u ? 0x840c0000u : 0x800c0000u) | l(d + 4),
                                u ? 0x818c0004u : 0x818c0000u | l(d + 8),
                                0x7c0903a6u,  // mtctr r0
                                0x7c0b5a14u,  // add r0,r11,r11
                                0x7d605a14u,  // add r11,r0,r11
                                0x4e800420u,  // bctr
                                0x60000000u,
                                0x60000000u};
      std::copy(pic, pic + 16, words);
    } else {
      const bool u = h(g + 4) != h(g + 8);
      const uint32_t abs[16] = {0x3d800000u | h(g + 4),  // lis r12,ha(G+4)
                                0x3d6b0000u | h(-a),     // addis r11,r11,ha(-A)
                                (u ? 0x840c0000u : 0x800c0000u) | l(g + 4),
                                0x396b0000u | l(-a),  // addi r11,r11,lo(-A)
                                0x7c0903a6u,          // mtctr r0
                                0x7c0b5a14u,          // add r0,r11,r11
                                u ? 0x818c0004u : 0x818c0000u | l(g + 8),
                                0x7d605a14u,  // add r11,r0,r11
                                0x4e800420u,  // bctr
                                0x60000000u, 0x60000000u, 0x60000000u, 0x60000000u,
                                0x60000000u, 0x60000000u, 0x60000000u};
      std::copy(abs, abs + 16, words);
    }
    for (unsigned i = 0; i < 16; ++i) E::w32(view + r + 4 * i, words[i]);
  }

  const Target_powerpc<size, big>* target_;
  uint64_t lazy_size_ = 0;
  // By symbol: the offset of its global entry stub after the lazy part.
  std::unordered_map<Branch_destination, uint64_t, Branch_destination::Hash> global_entries_;
};

// The branch lookup table of position-independent 64-bit output: the
// addresses of the destinations that a long-branch stub cannot reach with
// a branch, which the stub loads through the TOC pointer.  The loader
// fills them from RELATIVE relocations, one for each entry a stub uses.
class Output_data_brlt_powerpc : public Output_section_data_build {
 public:
  Output_data_brlt_powerpc() : Output_section_data_build(8) {}
  void set_entry_count(size_t n) {
    reset_address_and_file_offset();
    set_current_data_size(8 * uint64_t{n});
  }
  // Writes the entries of output that is not position-independent (the
  // loader fills them otherwise).
  void set_filler(std::function<void(unsigned char*)> fill) { fill_ = std::move(fill); }

 protected:
  void do_write(Output_image_file* of) override {
    if (fill_ && data_size() != 0) fill_(of->get_output_view(offset(), data_size()));
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, "** BRLT");
  }

 private:
  std::function<void(unsigned char*)> fill_;
};

// The long-branch stubs of one output section, after its contents: each
// puts its destination's address into r12 (built from its halves, taken
// from the TOC pointer, or loaded from the branch lookup table) and
// branches through the count register, or branches there directly when
// the final layout puts it in reach.
template <int size, bool big>
class Powerpc_stub_table : public Output_section_data {
 public:
  // 64-bit stubs start on a boundary of 2^--plt-align bytes, 32 at
  // least, and each fills a slot of that size.  A --plt-align of 32 or
  // more is refused (at the section finalisation), so no shift reaches 32.
  // 32-bit tables are aligned to 16.
  static uint64_t stub_alignment() {
    if constexpr (size == 32) return 16;
    const int32_t p = std::clamp<int32_t>(parameters->options().plt_align(), 0, 31);
    return std::max<uint64_t>(32, uint64_t{1} << p);
  }
  // 32-bit position-independent stubs find their data from their own
  // address, which takes four more words.
  static uint64_t stub_bytes() {
    if constexpr (size == 64) return stub_alignment();
    return Target_powerpc<size, big>::position_independent() ? 32 : 16;
  }
  Powerpc_stub_table(const Target_powerpc<size, big>* target, unsigned id)
      : Output_section_data(stub_alignment()), target_(target), id_(id) {}
  unsigned id() const { return id_; }
  // The stub's offset in the table, made when new.
  // `distance`: how far the branch goes, before the tables go in between
  // (unknown for one to another section or a PLT entry).
  uint64_t add(const Branch_destination& to, uint64_t distance = UINT64_MAX) {
    auto [p, made] = stubs_.try_emplace(to, stubs_.size() * stub_bytes());
    if (made)
      farthest_.push_back(distance);
    else
      farthest_[p->second / stub_bytes()] = std::max(farthest_[p->second / stub_bytes()], distance);
    return p->second;
  }
  size_t stub_count() const { return stubs_.size(); }
  // The table ends with a copy of the save and restore routines, for the
  // calls to them that do not reach the routines themselves.
  void hold_save_restore(const Output_data_const* routines) { save_restore_ = routines; }
  // The copy's address of the routine at `address`, 0 for none.
  uint64_t save_restore_copy(uint64_t address) const {
    if (save_restore_ == nullptr || address < save_restore_->address() ||
        address - save_restore_->address() >= save_restore_->bytes().size())
      return 0;
    return this->address() + stubs_.size() * stub_bytes() + (address - save_restore_->address());
  }
  // Drops the stubs whose every branch stays in reach even when the tables
  // move things `moved` bytes farther apart; the others keep their order.
  void drop_stubs_in_reach(uint64_t moved) {
    std::vector<std::pair<uint64_t, uint64_t*>> kept;
    for (auto p = stubs_.begin(); p != stubs_.end();) {
      const uint64_t far = farthest_[p->second / stub_bytes()];
      if (far != UINT64_MAX && far + moved < 0x1fffffc) {
        p = stubs_.erase(p);
      } else {
        kept.emplace_back(p->second, &p->second);
        ++p;
      }
    }
    std::sort(kept.begin(), kept.end());
    for (size_t i = 0; i < kept.size(); ++i) *kept[i].second = i * stub_bytes();
    farthest_.clear();
    farthest_.shrink_to_fit();
  }
  bool find(const Branch_destination& to, uint64_t* offset) const {
    auto p = stubs_.find(to);
    if (p == stubs_.end()) return false;
    *offset = p->second;
    return true;
  }
  const std::unordered_map<Branch_destination, uint64_t, Branch_destination::Hash>& stubs()
      const {
    return stubs_;
  }
  uint64_t copy_bytes() const {
    return save_restore_ != nullptr ? save_restore_->bytes().size() : 0;
  }
  // The size is final here: layout passes after the first keep it.
  void finish() {
    set_data_size(stubs_.size() * stub_bytes() + copy_bytes());
    fix_data_size();
  }

 protected:
  void do_write(Output_image_file* of) override {
    using E = elf::Endian<big>;
    unsigned char* view = of->get_output_view(this->offset(), this->data_size());
    if (save_restore_ != nullptr)
      memcpy(view + stubs_.size() * stub_bytes(), save_restore_->bytes().data(),
             save_restore_->bytes().size());
    for (const auto& [to, offset] : stubs_) {
      unsigned char* p = view + offset;
      const bool pic = Target_powerpc<size, big>::position_independent();
      if (size == 32 && (to.through_plt() || pic)) {
        const uint32_t here = static_cast<uint32_t>(this->address() + offset);
        const uint32_t dest = static_cast<uint32_t>(
            to.through_plt() ? target_->plt_entry_address(to) : destination_address(to));
        const uint32_t h = static_cast<uint32_t>(ha(dest)), l = static_cast<uint32_t>(lo(dest));
        // The PLT word's address, or the destination, relative to the
        // address bcl gives (here + 8), independent of any GOT pointer.
        const uint32_t d = dest - here - 8;
        const uint32_t dh = static_cast<uint32_t>(ha(d)), dl = static_cast<uint32_t>(lo(d));
        if (!pic) {
          // lis r11,P@ha; lwz r11,P@l(r11); mtctr r11; bctr
          const uint32_t words[4] = {0x3d600000u | h, 0x816b0000u | l, 0x7d6903a6u, 0x4e800420u};
          for (int i = 0; i < 4; ++i) E::w32(p + 4 * i, words[i]);
        } else if (to.through_plt()) {
          // mflr r0; bcl 20,31,.+4; mflr r12; mtlr r0; addis r12,r12,d@ha;
          // lwz r11,d@l(r12); mtctr r11; bctr
          const uint32_t words[8] = {0x7c0802a6u, 0x429f0005u, 0x7d8802a6u, 0x7c0803a6u,
                                     0x3d8c0000u | dh, 0x816c0000u | dl, 0x7d6903a6u,
                                     0x4e800420u};
          for (int i = 0; i < 8; ++i) E::w32(p + 4 * i, words[i]);
        } else {
          // mflr r0; bcl 20,31,.+4; mflr r12; addis r12,r12,d@ha;
          // addi r12,r12,d@l; mtlr r0; mtctr r12; bctr
          const uint32_t words[8] = {0x7c0802a6u, 0x429f0005u, 0x7d8802a6u, 0x3d8c0000u | dh,
                                     0x398c0000u | dl, 0x7c0803a6u, 0x7d8903a6u, 0x4e800420u};
          for (int i = 0; i < 8; ++i) E::w32(p + 4 * i, words[i]);
        }
        continue;
      }
      if (to.through_plt()) {
        uint64_t off = target_->plt_entry_address(to) - target_->toc_pointer();
        int64_t soff = static_cast<int64_t>(off);
        if (soff < -0x80008000LL || soff >= 0x7fff8000LL || (off & 7) != 0)
          report_linkage_table_error(to);
        const uint32_t h = static_cast<uint32_t>(ha(off)), l = static_cast<uint32_t>(lo(off));
        if (target_->abiversion() >= 2) {
          // std r2,24(r1); addis r12,r2,off@ha; ld r12,off@l(r12); mtctr r12; bctr
          const uint32_t words[8] = {0xf8410018u, 0x3d820000u | h, 0xe98c0000u | (l & 0xfffc),
                                     0x7d8903a6u, 0x4e800420u, 0x60000000u,
                                     0x60000000u, 0x60000000u};
          for (int i = 0; i < 8; ++i) E::w32(p + 4 * i, words[i]);
        } else {
          // The entry is a function descriptor: its code and TOC pointer.
          // std r2,40(r1); addis r11,r2,off@ha; addi r11,r11,off@l;
          // ld r12,0(r11); mtctr r12; ld r2,8(r11); bctr
          const uint32_t words[8] = {0xf8410028u, 0x3d620000u | h, 0x396b0000u | l,
                                     0xe98b0000u, 0x7d8903a6u, 0xe84b0008u,
                                     0x4e800420u, 0x60000000u};
          for (int i = 0; i < 8; ++i) E::w32(p + 4 * i, words[i]);
        }
        continue;
      }
      uint64_t a = destination_address(to);
      const uint64_t here = this->address() + offset;
      uint64_t entry;
      if (size == 64 && a - here + 0x2000000 < 0x4000000) {
        // In reach after all: b A
        E::w32(p, 0x48000000u | (static_cast<uint32_t>(a - here) & 0x03fffffcu));
        for (int i = 1; i < 8; ++i) E::w32(p + 4 * i, 0x60000000u);
      } else if (size == 64 && target_->branch_lookup_entry(to, &entry)) {
        // ld r12 from the table's entry through the TOC pointer, then
        // mtctr r12; bctr: addis r12,r2,E@ha; ld r12,E@l(r12), or
        // ld r12,E@l(r2) when the high half is 0.
        const uint64_t d = entry - target_->toc_pointer();
        const uint32_t h = static_cast<uint32_t>(ha(d)), l = static_cast<uint32_t>(lo(d));
        const uint32_t near[8] = {0xe9820000u | l, 0x7d8903a6u, 0x4e800420u, 0x60000000u,
                                  0x60000000u, 0x60000000u, 0x60000000u, 0x60000000u};
        const uint32_t far[8] = {0x3d820000u | h, 0xe98c0000u | l, 0x7d8903a6u, 0x4e800420u,
                                 0x60000000u, 0x60000000u, 0x60000000u, 0x60000000u};
        for (int i = 0; i < 8; ++i) E::w32(p + 4 * i, h == 0 ? near[i] : far[i]);
      } else if (size == 64 && pic) {
        // Position-independent: from the TOC pointer of the module, which
        // the caller holds.  addis r12,r2,(A-TOC)@ha; addi r12,r12,(A-TOC)@l;
        // mtctr r12; bctr
        uint64_t d = a - target_->toc_pointer();
        int64_t sd = static_cast<int64_t>(d);
        if (sd < -0x80008000LL || sd >= 0x7fff8000LL)
          link_error(_("long branch stub to %#llx is out of reach of the TOC pointer"),
                     static_cast<unsigned long long>(a));
        const uint32_t words[8] = {0x3d820000u | static_cast<uint32_t>(ha(d)),
                                   0x398c0000u | static_cast<uint32_t>(lo(d)),
                                   0x7d8903a6u,
                                   0x4e800420u,
                                   0x60000000u,
                                   0x60000000u,
                                   0x60000000u,
                                   0x60000000u};
        for (int i = 0; i < 8; ++i) E::w32(p + 4 * i, words[i]);
      } else if constexpr (size == 64) {
        const uint32_t words[8] = {
            0x3d800000u | static_cast<uint32_t>((a >> 48) & 0xffff),  // lis r12,A@highest
            0x618c0000u | static_cast<uint32_t>((a >> 32) & 0xffff),  // ori r12,r12,A@higher
            0x798c07c6u,                                               // sldi r12,r12,32
            0x658c0000u | static_cast<uint32_t>((a >> 16) & 0xffff),  // oris r12,r12,A@h
            0x618c0000u | static_cast<uint32_t>(a & 0xffff),          // ori r12,r12,A@l
            0x7d8903a6u,                                               // mtctr r12
            0x4e800420u,                                               // bctr
            0x60000000u};                                              // nop
        for (int i = 0; i < 8; ++i) E::w32(p + 4 * i, words[i]);
      } else {
        const uint32_t words[4] = {
            0x3d800000u | static_cast<uint32_t>(ha(a)),  // lis r12,A@ha
            0x398c0000u | static_cast<uint32_t>(lo(a)),  // addi r12,r12,A@l
            0x7d8903a6u,                                  // mtctr r12
            0x4e800420u};                                 // bctr
        for (int i = 0; i < 4; ++i) E::w32(p + 4 * i, words[i]);
      }
    }
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, "** long branch stubs");
  }

 public:
  static uint64_t destination_address(const Branch_destination& to) {
    Output_section* os = to.object->output_section(to.shndx);
    return os->address() + const_cast<Relobj*>(to.object)->output_section_offset(to.shndx) +
           to.offset;
  }

 private:
  const Target_powerpc<size, big>* target_;
  unsigned id_;
  std::unordered_map<Branch_destination, uint64_t, Branch_destination::Hash> stubs_;
  std::vector<uint64_t> farthest_;  // by the stubs' first offsets
  const Output_data_const* save_restore_ = nullptr;
};

template <int size, bool big>
const Target_description* Target_powerpc<size, big>::description_of() {
  return &powerpc_record<size, big>;
}

template <int size, bool big>
Target_powerpc<size, big>::Target_powerpc()
    : Sized_target_with_generic_relocatable<
          size, big, elf::SHT_RELA,
          Relocatable_output_rules<size, big, elf::SHT_RELA, Powerpc_rela_classify>>(
          description_of()) {}

template <int size, bool big>
void Target_powerpc<size, big>::note_abi_version(Object* object, unsigned version) {
  unsigned a = version & 3;
  if (a == 0) return;
  std::lock_guard<std::mutex> hold(abi_lock_);
  unsigned f = this->processor_specific_flags() & 3;
  if (f == 0) {
    this->set_processor_specific_flags((this->processor_specific_flags() & ~3u) | a);
    return;
  }
  if (f != a)
    link_error(_("%s: ABI version %d is not compatible with ABI version %d output"),
               object->name().c_str(), static_cast<int>(a), static_cast<int>(f));
}

template <int size, bool big>
uint64_t Target_powerpc<size, big>::toc_pointer() const {
  if (got_output_ == nullptr) fail("toc_pointer");
  return got_output_->address() + 0x8000;
}

template <int size, bool big>
bool Target_powerpc<size, big>::resolve(Global_symbol* symbol, const elf::Sym& sym, Object*,
                                        const char*) {
  if constexpr (size == 64)
    if ((sym.st_other & 0xe0) != 0) nonzero_local_entry_.insert(symbol);
  return false;
}

template <int size, bool big>
bool Target_powerpc<size, big>::do_abi_defines_symbol(const Global_symbol* symbol) const {
  return strcmp(symbol->name(), "__tls_get_addr") == 0;
}

template <int size, bool big>
const char* Target_powerpc<size, big>::do_rename_output_section(Relobj*, const char* name,
                                                                size_t* length) const {
  if (size == 64 && strcmp(name, ".toc") == 0) {
    *length = 4;
    return ".got";
  }
  return nullptr;
}

template <int size, bool big>
void Target_powerpc<size, big>::do_define_target_symbols(Global_symbol_table* symtab,
                                                         Output_layout* layout) {
  const General_options& options = parameters->options();
  if (options.relocatable()) return;
  if constexpr (size == 32) {
    // The GOT of 32-bit code starts with its header, which
    // _GLOBAL_OFFSET_TABLE_ names; dynamic links need it for lazy binding.
    if (!parameters->doing_static_link() ||
        symtab->find_symbol("_GLOBAL_OFFSET_TABLE_", nullptr) != nullptr)
      symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, DEFINED_PREDEFINED,
                                    got_section(layout), 0, 0, elf::STT_OBJECT, elf::STB_LOCAL,
                                    elf::STV_HIDDEN, 0, false, false);
  }
  if constexpr (size == 64) {
    got_section(layout);
    // .TOC. is the very value the relocations use as the TOC pointer.
    symtab->define_in_output_data(".TOC.", nullptr, DEFINED_PREDEFINED, got_output_, 0x8000, 0,
                                  elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false,
                                  false);
  }
}

namespace {

// The routines that 64-bit code compiled for size calls to save and
// restore the callee-saved registers: a family's routine for register N
// (a symbol of the prefix and N in two digits) does N's store or load and
// runs on into N + 1's, down to the tail of the last register, which
// returns.  General and floating-point registers take one word each, the
// vector registers two (the offset into r12, then the store or load).
struct Save_restore_family {
  const char* prefix;
  unsigned lo, hi;
  uint32_t entry;  // register 0's word (a vector family's second word)
  bool vector;
  unsigned tail_words;
  std::array<uint32_t, 6> tail;
};

constexpr uint32_t blr = 0x4e800020u;
constexpr Save_restore_family save_restore_families[] = {
    {"_savegpr0_", 14, 31, 0xf801ff00u, false, 3, {0xfbe1fff8u, 0xf8010010u, blr}},
    {"_restgpr0_", 14, 29, 0xe801ff00u, false, 6,
     {0xe8010010u, 0xeba1ffe8u, 0x7c0803a6u, 0xebc1fff0u, 0xebe1fff8u, blr}},
    {"_restgpr0_", 30, 31, 0xe801ff00u, false, 4, {0xe8010010u, 0xebe1fff8u, 0x7c0803a6u, blr}},
    {"_savegpr1_", 14, 31, 0xf80cff00u, false, 2, {0xfbecfff8u, blr}},
    {"_restgpr1_", 14, 31, 0xe80cff00u, false, 2, {0xebecfff8u, blr}},
    {"_savefpr_", 14, 31, 0xd801ff00u, false, 3, {0xdbe1fff8u, 0xf8010010u, blr}},
    {"_restfpr_", 14, 29, 0xc801ff00u, false, 6,
     {0xe8010010u, 0xcba1ffe8u, 0x7c0803a6u, 0xcbc1fff0u, 0xcbe1fff8u, blr}},
    {"_restfpr_", 30, 31, 0xc801ff00u, false, 4, {0xe8010010u, 0xcbe1fff8u, 0x7c0803a6u, blr}},
    {"._savef", 14, 31, 0xd801ff00u, false, 2, {0xdbe1fff8u, blr}},
    {"._restf", 14, 31, 0xc801ff00u, false, 2, {0xcbe1fff8u, blr}},
    {"_savevr_", 20, 31, 0x7c0c01ceu, true, 3, {0x3980fff0u, 0x7fec01ceu, blr}},
    {"_restvr_", 20, 31, 0x7c0c00ceu, true, 3, {0x3980fff0u, 0x7fec00ceu, blr}},
};

// Whether a name is one of those routines'.
bool is_save_restore_name(const char* name) {
  for (const Save_restore_family& f : save_restore_families) {
    size_t n = strlen(f.prefix);
    if (strncmp(name, f.prefix, n) != 0 || strlen(name) != n + 2) continue;
    if (name[n] < '0' || name[n] > '9' || name[n + 1] < '0' || name[n + 1] > '9') continue;
    unsigned r = 10u * static_cast<unsigned>(name[n] - '0') +
                 static_cast<unsigned>(name[n + 1] - '0');
    if (r >= f.lo && r <= f.hi) return true;
  }
  return false;
}

// The routines the link needs, those whose symbols are referenced and
// not defined: each family's code from its lowest such register on, in
// one section of .text, with a hidden symbol for each needed routine.
template <bool big>
Output_data_const* define_save_restore(Output_layout* layout, Global_symbol_table* symtab) {
  using E = elf::Endian<big>;
  std::vector<unsigned char> code;
  struct Routine {
    std::string name;
    uint64_t offset, size;
  };
  std::vector<Routine> routines;
  auto put = [&](uint32_t w) {
    code.resize(code.size() + 4);
    E::w32(code.data() + code.size() - 4, w);
  };
  for (const Save_restore_family& f : save_restore_families) {
    bool started = false;
    for (unsigned n = f.lo; n <= f.hi; ++n) {
      std::string name = f.prefix;
      name += static_cast<char>('0' + n / 10);
      name += static_cast<char>('0' + n % 10);
      Global_symbol* sym = symtab->find_symbol(name.c_str(), nullptr);
      const bool wanted = sym != nullptr && sym->is_undefined();
      if (!wanted && !started) continue;
      started = true;
      const uint64_t start = code.size();
      if (n == f.hi) {
        for (unsigned i = 0; i < f.tail_words; ++i) put(f.tail[i]);
      } else if (f.vector) {
        put(0x3980fe00u + 16 * n);  // li r12,-16*(32-N)
        put(f.entry + 0x200000u * n);
      } else {
        put(f.entry + 0x200008u * n);
      }
      if (wanted) routines.push_back(Routine{name, start, code.size() - start});
    }
  }
  if (code.empty()) return nullptr;
  auto* data = new Output_data_const(std::move(code), 4, "** save/restore");
  layout->place_output_section_data(".text", elf::SHT_PROGBITS,
                                    elf::SHF_ALLOC | elf::SHF_EXECINSTR, data, SO_TEXT, false);
  for (const Routine& r : routines)
    symtab->define_in_output_data(r.name.c_str(), nullptr, DEFINED_PREDEFINED, data, r.offset,
                                  r.size, elf::STT_FUNC, elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
                                  false, false);
  return data;
}

}  // namespace

// Every branch between two output sections gets a long-branch stub in a
// stub table of its own output section; the relocation uses it only when
// the destination is beyond the branch's reach.  A code section too big
// for one branch's reach is cut into stub groups of consecutive input
// sections, each followed by its own table, which also serves the
// branches between groups; a smaller one has one table at its end.
template <int size, bool big>
void Target_powerpc<size, big>::do_finalize_sections(Output_layout* layout,
                                                     const Input_object_list*,
                                                     Global_symbol_table* symtab) {
  if (parameters->options().relocatable()) return;
  if (size == 64 && parameters->options().plt_align() >= 32) {
    link_error(_("--plt-align=%d: stubs cannot be aligned to 2^32 bytes or more"),
               static_cast<int>(parameters->options().plt_align()));
    return;
  }
  if constexpr (size == 64) save_restore_ = define_save_restore<big>(layout, symtab);
  auto new_table = [&] {
    all_tables_.push_back(
        new Powerpc_stub_table<size, big>(this, static_cast<unsigned>(all_tables_.size())));
    return all_tables_.back();
  };
  // The groups of the big code sections that have branches.
  constexpr uint64_t group_span = 0x1800000;
  uint64_t largest_grouped = 0;  // the size of the largest grouped input
  for (const Branch_site& site : branch_sites_) {
    Output_section* os = site.object->output_section(site.shndx);
    if (!is_real_output_section(os) || os->current_data_size() <= group_span ||
        std::any_of(stub_groups_.begin(), stub_groups_.end(),
                    [&](const Stub_groups& g) { return g.os == os; }))
      continue;
    Stub_groups& groups = stub_groups_.emplace_back(Stub_groups{os, {}, {}});
    const std::vector<Output_section::Input>& inputs = os->inputs();
    uint64_t start = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
      const Output_section::Input& in = inputs[i];
      if (groups.tables.empty() || in.offset + in.size - start > group_span) {
        // Empty inputs at the new group's offset join it, so that the
        // group of an input follows from its offset alone.
        size_t at = i;
        while (!groups.first.empty() && at - 1 > groups.first.back() &&
               inputs[at - 1].offset == in.offset)
          --at;
        groups.first.push_back(at);
        groups.tables.push_back(new_table());
        start = in.offset;
      }
      largest_grouped = std::max(largest_grouped, in.size);
    }
  }
  auto group_of = [&](const Relobj* object, unsigned shndx) {
    return group_table(object, shndx);
  };
  // The table of a branch: its group's, or its output section's one.
  auto table_for = [&](Output_section* from, Powerpc_stub_table<size, big>* group) {
    if (group != nullptr) return group;
    Powerpc_stub_table<size, big>*& table = stub_tables_[from];
    if (table == nullptr) {
      table = new_table();
      from->add_output_section_data(table);
    }
    return table;
  };
  // A branch to another group of its own section carries its distance:
  // its stub goes again when every branch it serves stays in reach however
  // far the tables put in between move the two apart (a stub for each
  // entry, each table's alignment, and room for the padding of the
  // sections after them).
  for (const Branch_site& site : branch_sites_) {
    Output_section* from = site.object->output_section(site.shndx);
    if (!is_real_output_section(from)) continue;
    Powerpc_stub_table<size, big>* group = group_of(site.object, site.shndx);
    Branch_destination to;
    uint64_t distance = UINT64_MAX;
    Global_symbol* plt = plt_symbol(symtab, site.object, site.r_sym);
    auto* sized = static_cast<Object_type*>(site.object);
    if (plt != nullptr) {
      to.plt = plt;
    } else if (site.r_sym < sized->local_symbol_count() &&
               sized->has_local_plt_entry(site.r_sym)) {
      to = Branch_destination::local_plt(site.object, site.r_sym);
    } else {
      if (!branch_destination(symtab, site.object, site.r_sym, site.addend, false, &to)) {
        // A call to a save or restore routine that may not reach it: the
        // caller's table carries a copy of the routines.
        if (size == 64 && save_restore_ != nullptr && is_save_restore_call(symtab, site) &&
            (group != nullptr || save_restore_->output_section() != from))
          table_for(from, group)->hold_save_restore(save_restore_);
        continue;
      }
      if (to.object->output_section(to.shndx) == from) {
        if (group == nullptr || group_of(to.object, to.shndx) == group) continue;
        const uint64_t at = site.object->output_section_offset(site.shndx);
        const uint64_t into = to.object->output_section_offset(to.shndx);
        if (at != invalid_address && into != invalid_address) {
          // From the start of the branch's section (the margin below
          // counts the largest section's size).
          const uint64_t there = into + to.offset;
          distance = there > at ? there - at : at - there;
        }
      }
    }
    table_for(from, group)->add(to, distance);
  }
  uint64_t moved_at_most = (all_tables_.size() + 1) *
                               Powerpc_stub_table<size, big>::stub_alignment() +
                           largest_grouped + (1u << 20);
  for (const Powerpc_stub_table<size, big>* table : all_tables_)
    moved_at_most +=
        table->stub_count() * Powerpc_stub_table<size, big>::stub_bytes() + table->copy_bytes();
  for (Powerpc_stub_table<size, big>* table : all_tables_)
    table->drop_stubs_in_reach(moved_at_most < 0x1000000 ? moved_at_most : 0x2000000);
  if (!canonical_.empty()) {
    canonical_table_ = new_table();
    for (const Branch_destination& to : canonical_) canonical_table_->add(to);
    layout->place_output_section_data(".text", elf::SHT_PROGBITS,
                                      elf::SHF_ALLOC | elf::SHF_EXECINSTR, canonical_table_,
                                      SO_TEXT, false);
  }
  for (Powerpc_stub_table<size, big>* table : all_tables_) table->finish();
  // Position-independent 64-bit output: the long-branch stubs load a
  // destination they cannot reach from the branch lookup table, whose
  // entries the relaxation passes give the stubs that need them.
  // Other 64-bit output does the same, the link writing the entries.
  const bool pic = position_independent();
  if (size == 64 && (pic ? !parameters->doing_static_link() : !parameters->options().relocatable()) &&
      std::any_of(all_tables_.begin(), all_tables_.end(), [](const auto* table) {
        return std::any_of(table->stubs().begin(), table->stubs().end(),
                           [](const auto& stub) { return !stub.first.through_plt(); });
      })) {
    brlt_ = new Output_data_brlt_powerpc();
    if (pic) {
      rela_dyn_section(layout);
      layout->place_output_section_data(".branch_lt", elf::SHT_NOBITS,
                                        elf::SHF_ALLOC | elf::SHF_WRITE, brlt_, SO_BSS, false);
    } else {
      brlt_->set_filler([this](unsigned char* view) {
        for (const auto& [to, entry] : branch_lookup_)
          elf::Endian<big>::w64(view + entry, Powerpc_stub_table<size, big>::destination_address(to));
      });
      layout->place_output_section_data(".branch_lt", elf::SHT_PROGBITS,
                                        elf::SHF_ALLOC | elf::SHF_WRITE, brlt_, SO_DATA_SMALL,
                                        false);
    }
  }
  // The tables of the groups go in after their last input sections; the
  // groups learn where their first inputs went.
  for (Stub_groups& groups : stub_groups_) {
    Output_section* os = const_cast<Output_section*>(groups.os);
    std::vector<Output_section::Input> taken = os->take_input_sections();
    os->reserve_inputs(taken.size() + groups.tables.size());
    size_t next = 1;
    for (size_t i = 0; i < taken.size(); ++i) {
      if (next < groups.first.size() && groups.first[next] == i) {
        Powerpc_stub_table<size, big>* table = groups.tables[next - 1];
        if (table->data_size() != 0) {
          table->set_output_section(os);
          os->append_input_entry(
              Output_section::Input(nullptr, 0, 0, table->data_size(), table->addralign(), table));
        }
        groups.first[next++] = os->inputs().size();
      }
      os->append_input_entry(taken[i]);
    }
    Powerpc_stub_table<size, big>* table = groups.tables.back();
    if (table->data_size() != 0) {
      table->set_output_section(os);
      os->append_input_entry(
          Output_section::Input(nullptr, 0, 0, table->data_size(), table->addralign(), table));
    }
  }
  branch_sites_.clear();
  branch_sites_.shrink_to_fit();
  if (copy_relocs_.has_saved_relocs()) copy_relocs_.emit_saved_relocs(rela_dyn_section(layout));
  if (size == 64 && !gc_descriptors_.empty()) drop_symbols_of_dropped_code(symtab);
  if (parameters->doing_static_link()) {
    // The start code of a static program applies the IRELATIVE
    // relocations between these.
    if (irela_ != nullptr) {
      symtab->define_in_output_data("__rela_iplt_start", nullptr, DEFINED_PREDEFINED, irela_, 0,
                                    0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
                                    false, true);
      symtab->define_in_output_data("__rela_iplt_end", nullptr, DEFINED_PREDEFINED, irela_, 0,
                                    0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0, true,
                                    true);
    } else {
      for (const char* name : {"__rela_iplt_start", "__rela_iplt_end"})
        symtab->define_as_constant(name, nullptr, DEFINED_PREDEFINED, 0, 0, elf::STT_NOTYPE,
                                   elf::STB_GLOBAL, elf::STV_HIDDEN, 0, true, false);
    }
  }
  if (!parameters->doing_static_link()) {
    layout->add_target_dynamic_tags(false, plt_, rela_plt_, rela_dyn_, true, size == 32);
    if (size == 32 && got_ != nullptr) layout->add_target_dynamic_address(elf::DT_PPC_GOT, got_, 0);
    // The loader points each PLT entry at its branch of the glink code
    // until the entry is bound; it finds them 32 bytes into the glink.
    if (size == 64 && glink_ != nullptr)
      layout->add_target_dynamic_address(elf::DT_PPC64_GLINK, glink_, 32);
  }
}

template <int size, bool big>
Output_data_got_powerpc<size, big>* Target_powerpc<size, big>::got_section(
    Output_layout* layout) {
  if (got_ != nullptr) return got_;
  got_ = new Output_data_got_powerpc<size, big>(this, layout);
  got_output_ = layout->place_output_section_data(
      ".got", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE, got_, SO_DATA, false);
  return got_;
}

template <int size, bool big>
Output_data_glink_powerpc<size, big>* Target_powerpc<size, big>::glink_section(
    Output_layout* layout) {
  if (glink_ != nullptr) return glink_;
  glink_ = new Output_data_glink_powerpc<size, big>(this);
  layout->place_output_section_data(".text", elf::SHT_PROGBITS,
                                    elf::SHF_ALLOC | elf::SHF_EXECINSTR, glink_, SO_TEXT, false);
  return glink_;
}

// ELFv2 absolute output: a function that a PLT or IPLT entry reaches
// (another module's, or an IFUNC) gets a global entry stub in the glink
// code as its one address, which the executable's references use and its
// dynamic symbol gives the other modules.
template <int size, bool big>
bool Target_powerpc<size, big>::needs_global_entry(const Global_symbol* gsym) const {
  if (size != 64 || abiversion() < 2 || position_independent() ||
      parameters->options().relocatable())
    return false;
  return (gsym->is_from_dynobj() && gsym->type() == elf::STT_FUNC) || is_iplt_symbol(gsym);
}

template <int size, bool big>
uint64_t Target_powerpc<size, big>::do_dynsym_value(const Global_symbol* gsym) const {
  uint64_t address = 0;
  canonical_address(Branch_destination::global_plt(gsym), &address);
  return address;
}

// The one address of a function that a PLT or IPLT entry reaches, where
// absolute output gives it one: ELFv2, the global entry stub; 32-bit, a
// PLT-call stub of its own (a shared object's function whose address the
// program takes, or an IFUNC).
template <int size, bool big>
bool Target_powerpc<size, big>::canonical_address(const Branch_destination& to,
                                                  uint64_t* address) const {
  if (glink_ != nullptr && glink_->global_entry(to, address)) return true;
  if (canonical_table_ == nullptr) return false;
  uint64_t offset;
  if (!canonical_table_->find(to, &offset)) return false;
  *address = canonical_table_->address() + offset;
  return true;
}

template <int size, bool big>
bool Target_powerpc<size, big>::position_independent() {
  return parameters->options().shared() || parameters->options().pie();
}

template <int size, bool big>
uint64_t Target_powerpc<size, big>::got_address() const {
  if (got_ == nullptr) fail("got_address");
  return got_->address();
}

template <int size, bool big>
uint64_t Target_powerpc<size, big>::got_pointer() const {
  return size == 64 ? toc_pointer() : got_address();
}

template <int size, bool big>
uint64_t Target_powerpc<size, big>::glink_address() const {
  if (glink_ == nullptr) fail("glink_address");
  return glink_->address();
}

template <int size, bool big>
uint64_t Target_powerpc<size, big>::plt_address() const {
  if (plt_ == nullptr) fail("plt_address");
  return plt_->address();
}

template <int size, bool big>
unsigned Target_powerpc<size, big>::got_entry_count() const {
  return got_ == nullptr ? 0 : static_cast<unsigned>(got_->data_size() / (size / 8));
}

template <int size, bool big>
unsigned Target_powerpc<size, big>::tlsld_got_offset(Output_layout* layout, Relobj* object) {
  if (module_entry_offset_ != ~0u) return module_entry_offset_;
  unsigned off = got_section(layout)->add_constant_pair(0, 0);
  rela_dyn_section(layout)->add_for_local(object, 0, ppc::R_PPC64_DTPMOD64, got_, off, 0);
  module_entry_offset_ = off;
  return off;
}

// A TLS GOT word holds the symbol's offset from the thread pointer, which
// points 0x7000 past the start of the TLS block, or from the DTV pointer,
// 0x8000 past it.
template <int size, bool big>
int64_t Target_powerpc<size, big>::do_tls_offset_for_global(Global_symbol* gsym,
                                                            unsigned index) const {
  if (gsym->has_got_offset(GOT_TLS_TPREL) &&
      gsym->got_offset(GOT_TLS_TPREL) == index * (size / 8))
    return -0x7000;
  return -0x8000;
}

template <int size, bool big>
int64_t Target_powerpc<size, big>::do_tls_offset_for_local(const Relobj* object, unsigned symndx,
                                                           unsigned index) const {
  auto* sized = static_cast<const Sized_relobj<size, big>*>(object);
  if (sized->local_has_got_entry(symndx, GOT_TLS_TPREL, 0) &&
      sized->local_got_offset(symndx, GOT_TLS_TPREL, 0) == index * (size / 8))
    return -0x7000;
  return -0x8000;
}

template <int size, bool big>
Global_symbol* Target_powerpc<size, big>::plt_symbol(Global_symbol_table* symtab, Relobj* object,
                                                     unsigned r_sym) const {
  auto* sized = static_cast<Sized_relobj_file<size, big>*>(object);
  if (r_sym < sized->local_symbol_count() || r_sym >= sized->symbol_count()) return nullptr;
  Global_symbol* g = symtab->resolve_forwards(sized->global_symbol(r_sym));
  return g != nullptr && g->has_plt_offset() ? g : nullptr;
}

// The address of the PLT or IPLT entry that a PLT-call stub loads.
template <int size, bool big>
uint64_t Target_powerpc<size, big>::plt_entry_address(const Branch_destination& to) const {
  if (to.plt_local != 0) {
    auto* sized = static_cast<const Sized_relobj<size, big>*>(to.object);
    if (iplt_ == nullptr || !sized->has_local_plt_entry(to.plt_local))
      fail("plt_entry_address");
    return iplt_->address() + sized->local_plt_offset(to.plt_local);
  }
  const Global_symbol* gsym = to.plt;
  if (gsym == nullptr || !gsym->has_plt_offset()) fail("plt_entry_address");
  Output_data_plt_powerpc<size, big>* table = is_iplt_symbol(gsym) ? iplt_ : plt_;
  if (table == nullptr) fail("plt_entry_address");
  return table->address() + gsym->plt_offset();
}

// What a GOT word of a function with a PLT or IPLT entry holds: its one
// address where absolute output gives it one, else the entry's address.
template <int size, bool big>
uint64_t Target_powerpc<size, big>::do_plt_address_for_global(const Global_symbol* gsym) const {
  uint64_t address;
  const Branch_destination to = Branch_destination::global_plt(gsym);
  return canonical_address(to, &address) ? address : plt_entry_address(to);
}

template <int size, bool big>
uint64_t Target_powerpc<size, big>::do_plt_address_for_local(const Relobj* object,
                                                             unsigned symndx) const {
  uint64_t address;
  if (!canonical_address(Branch_destination::local_plt(object, symndx), &address))
    fail("do_plt_address_for_local");
  return address;
}

// The IFUNCs' relocations, after the others in the same output section:
// the loader calls a resolver when it meets its relocation, and the
// resolver may use words the others set.
template <int size, bool big>
typename Target_powerpc<size, big>::Rela_dyn* Target_powerpc<size, big>::irelative_section(
    Output_layout* layout) {
  if (irela_ != nullptr) return irela_;
  Output_section* os = rela_dyn_section(layout)->output_section();
  if (os == nullptr) fail("irelative_section");
  irela_ = new Rela_dyn(false);
  os->add_output_section_data(irela_);
  return irela_;
}

// ELFv2: the PLT is the loader's header of 16 bytes, then one word per
// symbol, which the loader fills from .rela.plt.
template <int size, bool big>
void Target_powerpc<size, big>::make_plt_entry(Output_layout* layout, Global_symbol* gsym) {
  if (gsym->has_plt_offset()) return;
  if (plt_ == nullptr) {
    plt_ = new Output_data_plt_powerpc<size, big>(this);
    layout->place_output_section_data(".plt", size == 64 ? elf::SHT_NOBITS : elf::SHT_PROGBITS,
                                      elf::SHF_ALLOC | elf::SHF_WRITE, plt_,
                                      size == 64 ? SO_BSS : SO_DATA_SMALL, false);
    rela_plt_ = new Rela_dyn(false);
    Output_section* os = layout->place_output_section_data(
        ".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, rela_plt_, SO_PLT_RELOCS, false);
    os->set_info_section(plt_->output_section());
  }
  unsigned offset = first_plt_entry_offset() + plt_entry_size() * plt_count_++;
  glink_section(layout)->set_entry_count(plt_count_);
  plt_->set_size(offset + plt_entry_size());
  gsym->set_plt_offset(offset);
  gsym->set_needs_dynamic_entry();
  rela_plt_->add_for_global(gsym, ppc::R_PPC64_JMP_SLOT, plt_, offset, 0);
}

template <int size, bool big>
bool Target_powerpc<size, big>::do_relax(int pass, Input_object_list*,
                                         Global_symbol_table* symtab, Output_layout*,
                                         const Task*) {
  const bool again = brlt_ != nullptr && add_branch_lookup_entries();
  if (pass != 1 || !parameters->options().emit_stub_syms()) return again;
  // A local symbol's stub is named by its object's number (in the order
  // the stubs name them) and the symbol's index.
  std::unordered_map<const Relobj*, unsigned> object_numbers;
  // Now that the destinations have addresses, the stubs get their names.
  for (Powerpc_stub_table<size, big>* table : all_tables_) {
    // In the stubs' order, which does not hang on where their keys lie in
    // memory.
    std::vector<std::pair<uint64_t, const Branch_destination*>> in_order;
    in_order.reserve(table->stubs().size());
    for (const auto& [to, offset] : table->stubs()) in_order.emplace_back(offset, &to);
    std::sort(in_order.begin(), in_order.end());
    for (const auto& [offset, key] : in_order) {
      const Branch_destination& to = *key;
      std::string name(32, '\0');
      if (to.plt != nullptr) {
        int n = snprintf(name.data(), name.size(), "%08x.plt_call.", table->id());
        name.resize(static_cast<size_t>(n));
        name += to.plt->name();
      } else if (to.plt_local != 0) {
        const unsigned number =
            object_numbers.try_emplace(to.object, object_numbers.size()).first->second;
        int n = snprintf(name.data(), name.size(), "%08x.plt_call.%x:%x", table->id(), number,
                         to.plt_local);
        name.resize(static_cast<size_t>(n));
      } else {
        int n = snprintf(name.data(), name.size(), "%08x.long_branch.%llx", table->id(),
                         static_cast<unsigned long long>(
                             Powerpc_stub_table<size, big>::destination_address(to)));
        name.resize(static_cast<size_t>(n));
      }
      define_stub_symbol(symtab, name.c_str(), table, offset, stub_symbol_size(table, offset, to));
    }
  }
  // The lazy-binding resolver of the glink section.
  if (glink_ != nullptr && glink_->lazy_size() != 0) {
    if constexpr (size == 64) {
      define_stub_symbol(symtab, "__glink_PLTresolve", glink_, 8, 56);
    } else {
      define_stub_symbol(symtab, "__glink_PLTresolve", glink_, glink_->lazy_size() - 64, 64);
      define_stub_symbol(symtab, "__glink", glink_, 0, 0);
    }
  }
  return again;
}

// A local hidden symbol naming code the link made; it never enters
// .dynsym (whose symbols were chosen before).
template <int size, bool big>
void Target_powerpc<size, big>::define_stub_symbol(Global_symbol_table* symtab, const char* name,
                                                   Output_data* data, uint64_t offset,
                                                   uint64_t bytes) {
  Global_symbol* sym =
      symtab->define_in_output_data(name, nullptr, DEFINED_PREDEFINED, data, offset, bytes,
                                    elf::STT_NOTYPE, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false,
                                    false);
  if (sym != nullptr && !sym->has_dynsym_index()) sym->set_dynsym_index(Global_symbol::no_index);
}

// The bytes of a stub's code: a PLT call's instructions, a long branch's
// single branch when it reaches, else its load of the destination.
template <int size, bool big>
uint64_t Target_powerpc<size, big>::stub_symbol_size(const Powerpc_stub_table<size, big>* table,
                                                     uint64_t offset,
                                                     const Branch_destination& to) const {
  if (to.through_plt()) {
    if constexpr (size == 32) return Powerpc_stub_table<size, big>::stub_bytes();
    return abiversion() >= 2 ? 20 : 28;
  }
  if constexpr (size == 64) {
    const uint64_t a = Powerpc_stub_table<size, big>::destination_address(to);
    if (a - (table->address() + offset) + 0x2000000 < 0x4000000) return 4;
    return 16;
  }
  return Powerpc_stub_table<size, big>::stub_bytes();
}

// The layout just made: each long-branch stub whose destination lies
// beyond a branch's reach gets an entry of the branch lookup table and its
// RELATIVE relocation, unless it has one.  An entry stays once made, so
// the passes end; true when the table grew (the layout is made again).
template <int size, bool big>
bool Target_powerpc<size, big>::add_branch_lookup_entries() {
  const size_t before = branch_lookup_.size();
  for (const Powerpc_stub_table<size, big>* table : all_tables_) {
    // In the stubs' order, which does not hang on where their keys lie.
    std::vector<std::pair<uint64_t, const Branch_destination*>> in_order;
    for (const auto& [to, offset] : table->stubs())
      if (!to.through_plt()) in_order.emplace_back(offset, &to);
    std::sort(in_order.begin(), in_order.end());
    for (const auto& [offset, to] : in_order) {
      const uint64_t a = Powerpc_stub_table<size, big>::destination_address(*to);
      if (a - (table->address() + offset) + 0x2000000 < 0x4000000) continue;
      const uint64_t entry = 8 * uint64_t{branch_lookup_.size()};
      if (!branch_lookup_.try_emplace(*to, entry).second) continue;
      if (!position_independent()) continue;
      if (rela_dyn_ == nullptr) fail("add_branch_lookup_entries");
      Relobj* object = const_cast<Relobj*>(to->object);
      rela_dyn_->reset_address_and_file_offset();
      rela_dyn_->add_relative_for_output_section(
          object->output_section(to->shndx), ppc::R_PPC64_RELATIVE, brlt_, entry,
          object->output_section_offset(to->shndx) + to->offset);
    }
  }
  if (branch_lookup_.size() == before) return false;
  brlt_->set_entry_count(branch_lookup_.size());
  return true;
}

template <int size, bool big>
bool Target_powerpc<size, big>::branch_lookup_entry(const Branch_destination& to,
                                                    uint64_t* address) const {
  auto p = branch_lookup_.find(to);
  if (brlt_ == nullptr || p == branch_lookup_.end()) return false;
  *address = brlt_->address() + p->second;
  return true;
}

// Whether a branch goes to a routine of the link's save and restore code.
template <int size, bool big>
bool Target_powerpc<size, big>::is_save_restore_call(Global_symbol_table* symtab,
                                                     const Branch_site& site) const {
  auto* sized = static_cast<Sized_relobj_file<size, big>*>(site.object);
  if (site.r_sym < sized->local_symbol_count() || site.r_sym >= sized->symbol_count())
    return false;
  const Global_symbol* g = symtab->resolve_forwards(sized->global_symbol(site.r_sym));
  return g != nullptr && g->origin() == ORIGIN_OUTPUT_DATA && g->output_data() == save_restore_;
}

// The copy of a save or restore routine in the table of a branch's
// section, 0 for none.
template <int size, bool big>
uint64_t Target_powerpc<size, big>::save_restore_copy(const Relobj* object, unsigned shndx,
                                                      uint64_t address) const {
  if (save_restore_ == nullptr) return 0;
  const Powerpc_stub_table<size, big>* table = group_table(object, shndx);
  if (table == nullptr) {
    auto p = stub_tables_.find(const_cast<Relobj*>(object)->output_section(shndx));
    if (p != stub_tables_.end()) table = p->second;
  }
  return table == nullptr ? 0 : table->save_restore_copy(address);
}

template <int size, bool big>
Powerpc_stub_table<size, big>* Target_powerpc<size, big>::group_table(const Relobj* object,
                                                                      unsigned shndx) const {
  if (stub_groups_.empty()) return nullptr;
  Relobj* owner = const_cast<Relobj*>(object);
  const Output_section* os = owner->output_section(shndx);
  for (const Stub_groups& groups : stub_groups_) {
    if (groups.os != os) continue;
    const uint64_t offset = owner->output_section_offset(shndx);
    if (offset == invalid_address) return nullptr;
    const std::vector<Output_section::Input>& inputs = os->inputs();
    auto after = std::upper_bound(groups.first.begin() + 1, groups.first.end(), offset,
                                  [&](uint64_t off, size_t i) { return off < inputs[i].offset; });
    return groups.tables[static_cast<size_t>(after - groups.first.begin()) - 1];
  }
  return nullptr;
}

template <int size, bool big>
uint64_t Target_powerpc<size, big>::long_branch_stub(const Relobj* object, unsigned shndx,
                                                     const Branch_destination& to) const {
  const Powerpc_stub_table<size, big>* table = group_table(object, shndx);
  if (table == nullptr) {
    auto p = stub_tables_.find(const_cast<Relobj*>(object)->output_section(shndx));
    if (p != stub_tables_.end()) table = p->second;
  }
  uint64_t offset;
  if (table == nullptr || !table->find(to, &offset)) return 0;
  return table->address() + offset;
}

template <int size, bool big>
bool Target_powerpc<size, big>::branch_destination(Global_symbol_table* symtab, Relobj* object,
                                                   unsigned r_sym, int64_t addend,
                                                   bool laid_out,
                                                   Branch_destination* out) const {
  auto* sized = static_cast<Sized_relobj_file<size, big>*>(object);
  Relobj* owner = nullptr;
  // The output address of an input section of the owner.
  auto section_start = [&](unsigned i) {
    return owner->output_section(i)->address() + owner->output_section_offset(i);
  };
  unsigned shndx;
  uint64_t offset;
  unsigned local_entry = 0;
  if (r_sym < sized->local_symbol_count()) {
    const Local_symbol_value<size>& lv = sized->local_symbol(r_sym);
    bool ordinary;
    shndx = lv.input_shndx(&ordinary);
    if (!ordinary || shndx == 0) return false;
    owner = object;
    if (!is_real_output_section(owner->output_section(shndx)) ||
        owner->output_section_offset(shndx) == invalid_address)
      return false;
    offset = laid_out ? lv.output_value(sized, static_cast<Address>(addend)) - section_start(shndx)
                      : lv.value() + static_cast<uint64_t>(addend);
    if (size == 64) local_entry = local_entry_offset(object, r_sym);
  } else {
    Global_symbol* g = symtab->resolve_forwards(sized->global_symbol(r_sym));
    if (g == nullptr || g->origin() != ORIGIN_OBJECT || g->is_undefined()) return false;
    bool ordinary;
    shndx = g->shndx(&ordinary);
    owner = g->object()->as_relobj();
    if (owner == nullptr || !ordinary || shndx == 0) return false;
    if (!is_real_output_section(owner->output_section(shndx)) ||
        owner->output_section_offset(shndx) == invalid_address)
      return false;
    offset = symbol_output_value(g) + static_cast<uint64_t>(addend);
    if (laid_out) offset -= section_start(shndx);
    if (size == 64) local_entry = ppc64_local_entry_offset(g->st_other());
  }
  if (size == 64 && opd_tables_.count({owner, shndx}) != 0) {
    unsigned code_shndx;
    if (!code_of_descriptor(owner, shndx, &offset, &code_shndx)) return false;
    shndx = code_shndx;
  }
  if (!is_real_output_section(owner->output_section(shndx)) ||
      owner->output_section_offset(shndx) == invalid_address)
    return false;
  *out = Branch_destination{owner, shndx, offset + local_entry};
  return true;
}

template <int size, bool big>
bool Target_powerpc<size, big>::code_of_descriptor(const Relobj* object, unsigned shndx,
                                                   uint64_t* offset,
                                                   unsigned* code_shndx) const {
  auto p = opd_tables_.find({object, shndx});
  if (p == opd_tables_.end()) {
    *code_shndx = shndx;
    return true;
  }
  uint64_t i = *offset / 24;
  if (*offset % 24 != 0 || i >= p->second.size() || p->second[i].shndx == 0) return false;
  *code_shndx = p->second[i].shndx;
  *offset = p->second[i].offset;
  return true;
}

template <int size, bool big>
void Target_powerpc<size, big>::do_adjust_function_location(Function_location* location) const {
  if constexpr (size == 64) {
    const Relobj* object = location->object->as_relobj();
    if (object == nullptr) return;
    uint64_t offset = location->offset;
    unsigned code_shndx;
    if (code_of_descriptor(object, location->shndx, &offset, &code_shndx)) {
      location->shndx = code_shndx;
      location->offset = offset;
    }
  }
}

// The prologue of a split-stack function compares the stack pointer,
// less its frame, with the limit in the thread control block:
//   ld r0,-28736(r13); addi r12,r1,-frame (or addis r12,r1 and addi
//   r12,r12); cmpld cr7,r12,r0
// A call to code without split stacks needs --split-stack-adjust-size
// bytes more, which go into the two words between the load and the
// compare.  An ELFv2 global entry's TOC setup comes first.
template <int size, bool big>
void Target_powerpc<size, big>::do_calls_unsplit_code(Relobj* object, unsigned shndx,
                                                      uint64_t start, uint64_t fsize,
                                                      const unsigned char* relocs,
                                                      size_t reloc_count, unsigned char* view,
                                                      uint64_t view_size, std::string* from,
                                                      std::string* to) {
  if constexpr (size == 32) {
    Sized_target<size, big>::do_calls_unsplit_code(object, shndx, start, fsize, relocs,
                                                   reloc_count, view, view_size, from, to);
  } else {
    using E = elf::Endian<big>;
    auto word_at = [&](uint64_t at, uint32_t* w) {
      if (at > view_size || view_size - at < 4) return false;
      *w = E::r32(view + at);
      return true;
    };
    uint64_t p = start;
    uint32_t w = 0;
    if (word_at(p, &w) && (w >> 16) == 0x3c4c) p += 8;
    int32_t displacement = 0;
    uint64_t at = p + 4;
    bool matched = word_at(p, &w) && w == 0xe80d8fc0u;
    while (matched && word_at(at, &w)) {
      if ((w >> 16) == 0x3d81)
        displacement += static_cast<int32_t>(w << 16);
      else if ((w >> 16) == 0x398c || (w >> 16) == 0x3981)
        displacement += static_cast<int16_t>(w & 0xffff);
      else if (w != 0x60000000u)
        break;
      at += 4;
    }
    matched = matched && at == p + 12 && word_at(at, &w) && w == 0x7fac0040u;
    if (!matched) {
      if (!object->has_no_split_stack())
        object->report_error(_("failed to match split-stack sequence at section %u offset %0zx"),
                             shndx, static_cast<size_t>(start));
      return;
    }
    const int32_t adjust = parameters->options().split_stack_adjust_size();
    const int64_t wanted = int64_t{displacement} - adjust;
    if (adjust < 0 || wanted >= 0 || wanted < INT32_MIN) {
      object->report_error(_("split-stack stack size overflow at section %u offset %0zx"), shndx,
                           static_cast<size_t>(start));
      return;
    }
    const uint32_t d = static_cast<uint32_t>(wanted);
    const uint32_t high = (d + 0x8000) >> 16, low = d & 0xffff;
    if (high == 0) {
      E::w32(view + p + 4, 0x39810000u | low);  // addi r12,r1,d
      E::w32(view + p + 8, 0x60000000u);
    } else {
      E::w32(view + p + 4, 0x3d810000u | (high & 0xffff));  // addis r12,r1,d@ha
      E::w32(view + p + 8, low != 0 ? 0x398c0000u | low : 0x60000000u);
    }
  }
}

// Reads the descriptors of an ".opd" section from its relocations: the
// code word of each is an ADDR64 against a local symbol of a section.
template <int size, bool big>
bool Target_powerpc<size, big>::descriptor_code(Global_symbol_table* symtab,
                                                Object_type* object, const elf::Rel& rel,
                                                size_t local_count,
                                                const unsigned char* local_symbols,
                                                unsigned* shndx, uint64_t* offset) {
  bool ordinary = false;
  if (rel.r_sym < local_count) {
    if (local_symbols == nullptr) return false;
    *shndx = local_symbol_shndx(object, local_symbols, rel.r_sym, &ordinary);
    *offset = elf::Records<size, big>::sym(local_symbols + uint64_t{rel.r_sym} *
                                                               elf::Sizes<size>::sym)
                  .st_value;
  } else {
    if (rel.r_sym >= object->symbol_count() || object->global_symbol(rel.r_sym) == nullptr)
      return false;
    Global_symbol* g = symtab->resolve_forwards(object->global_symbol(rel.r_sym));
    if (g->origin() != ORIGIN_OBJECT || g->is_undefined() || g->object() != object) return false;
    *shndx = g->shndx(&ordinary);
    *offset = static_cast<Sized_global_symbol<size>*>(g)->value();
  }
  *offset += static_cast<uint64_t>(rel.r_addend);
  return ordinary && *shndx != 0 && *shndx < object->shnum();
}

template <int size, bool big>
void Target_powerpc<size, big>::record_opd_section(Global_symbol_table* symtab,
                                                   Object_type* object, unsigned data_shndx,
                                                   const unsigned char* relocs,
                                                   size_t reloc_count, size_t local_count,
                                                   const unsigned char* local_symbols) {
  uint64_t data_size = object->elf_reader().section_size(data_shndx);
  std::vector<Opd_entry>& table = opd_tables_[{object, data_shndx}];
  table.assign(static_cast<size_t>(data_size / 24 + (data_size % 24 != 0)), Opd_entry{});
  note_abi_version(object, 1);
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = elf::Records<size, big>::rel(relocs + i * elf::Sizes<size>::rela, true);
    if (rel.r_offset >= data_size) {
      std::string where = describe_reloc_location(object, data_shndx, rel.r_offset);
      link_error_at_location(where.c_str(), _(".opd entry offset %llu is past the section"),
                             static_cast<unsigned long long>(rel.r_offset));
      continue;
    }
    if (rel.r_type != ppc::R_PPC64_ADDR64 || rel.r_offset % 24 != 0) continue;
    unsigned shndx;
    uint64_t offset;
    if (!descriptor_code(symtab, object, rel, local_count, local_symbols, &shndx, &offset)) {
      std::string where = describe_reloc_location(object, data_shndx, rel.r_offset);
      link_error_at_location(where.c_str(), _(".opd entry names no section of its object"));
      continue;
    }
    table[rel.r_offset / 24] = Opd_entry{shndx, offset};
  }
}

template <int size, bool big>
Toc_section_info& Target_powerpc<size, big>::toc_info(Object_type* object) {
  // The scan takes one object after another: most calls ask for the last.
  if (object == last_toc_object_) return *last_toc_info_;
  auto [p, made] = toc_infos_.try_emplace(object);
  last_toc_object_ = object;
  last_toc_info_ = &p->second;
  Toc_section_info& info = p->second;
  if (!made) return info;
  for (unsigned i = 1; i < object->shnum(); ++i) {
    if (object->do_section_name(i) != ".toc") continue;
    info.shndx = i;
    info.size = object->elf_reader().section_size(i);
    info.words.resize(static_cast<size_t>(info.size / 8));
    info.no_optimize.assign(info.words.size(), false);
    break;
  }
  return info;
}

// What the scan learns for the TOC optimisation from one relocation.
template <int size, bool big>
void Target_powerpc<size, big>::scan_toc_marks(Object_type* object, unsigned data_shndx,
                                               const elf::Rel& rel, bool local,
                                               const elf::Sym* sym, Global_symbol* gsym,
                                               Scanned_bytes* bytes) {
  Toc_section_info& info = toc_info(object);
  auto mark = [](Toc_section_info& in, uint64_t offset) {
    if (offset / 8 < in.no_optimize.size()) in.no_optimize[offset / 8] = true;
  };
  // A word of .toc: an address a static link knows, or nothing to use.
  if (info.shndx != 0 && data_shndx == info.shndx) {
    if (rel.r_type == ppc::R_PPC64_ADDR64 && rel.r_offset % 8 == 0 &&
        rel.r_offset / 8 < info.words.size()) {
      Toc_section_info::Word& w = info.words[rel.r_offset / 8];
      w.known = true;
      w.local = local;
      w.r_sym = rel.r_sym;
      w.addend = rel.r_addend;
      // (An IFUNC's word holds what its resolver returns.)
      if (local && ((sym->st_shndx >= elf::SHN_LORESERVE && sym->st_shndx != elf::SHN_XINDEX) ||
                    elf::elf_st_type(sym->st_info) == elf::STT_ZOV_IFUNC))
        mark(info, rel.r_offset);
      if (!local && (gsym->origin() != ORIGIN_OBJECT || gsym->is_undefined() ||
                     gsym->is_from_dynobj() || gsym->type() == elf::STT_ZOV_IFUNC ||
                     (parameters->options().shared() && gsym->is_preemptible())))
        mark(info, rel.r_offset);
    } else {
      mark(info, rel.r_offset);
    }
    return;
  }
  if (toc_reference_reads_code(rel.r_type) && !bytes->read) {
    bytes->data = object->section_bytes(data_shndx, &bytes->length, true);
    bytes->read = true;
  }
  unsigned shndx = local ? sym->st_shndx : 0;
  bool ordinary;
  if (local && shndx == elf::SHN_XINDEX) shndx = object->resolve_extended_shndx(rel.r_sym, &ordinary);
  const Toc_reference r = toc_reference<big>(rel, local ? sym : nullptr, shndx, info.shndx,
                                             info.size, bytes->data, bytes->length);
  if (r.unknown_insn && !info.none_optimized) {
    info.none_optimized = true;
    link_warning(_("%s: toc optimization is not supported for %#08x instruction"),
                 object->name().c_str(), r.insn);
  }
  if (r.kept_word != UINT64_MAX) mark(info, r.kept_word);
}

template <int size, bool big>
bool Target_powerpc<size, big>::toc_entry_target(const Context* context,
                                                 const Toc_section_info* toc,
                                                 uint64_t* value) const {
  if (toc == nullptr || toc->shndx == 0 || toc->none_optimized) return false;
  const Toc_section_info& info = *toc;
  Sized_relobj_file<size, big>* object = context->object;
  uint64_t in_section = object->output_section_offset(info.shndx);
  Output_section* os = object->output_section(info.shndx);
  if (in_section == invalid_address || os != got_output_) return false;
  uint64_t off = *value + 0x8000 - in_section;
  if (off >= info.size || off % 8 != 0 || info.no_optimize[off / 8]) return false;
  const Toc_section_info::Word& w = info.words[off / 8];
  if (!w.known) return false;
  uint64_t a;
  if (w.local) {
    const Local_symbol_value<size>& lv = object->local_symbol(w.r_sym);
    bool ordinary;
    unsigned shndx = lv.input_shndx(&ordinary);
    if (ordinary && shndx != 0 && !is_real_output_section(object->output_section(shndx)))
      return false;
    a = lv.output_value(object, static_cast<Address>(w.addend));
  } else {
    Global_symbol* g = context->symtab->resolve_forwards(object->global_symbol(w.r_sym));
    if (g->origin() == ORIGIN_OBJECT && (g->is_undefined() || g->is_from_dynobj())) return false;
    if (g->type() == elf::STT_ZOV_IFUNC) return false;
    if (parameters->options().shared() && g->origin() == ORIGIN_OBJECT && g->is_preemptible())
      return false;
    a = symbol_output_value(g) + static_cast<uint64_t>(w.addend);
  }
  int64_t d = static_cast<int64_t>(a - got_output_->address());
  if (d < INT32_MIN || d > INT32_MAX) return false;
  *value = a - toc_pointer();
  return true;
}

template <int size, bool big>
void Target_powerpc<size, big>::gc_process_relocs(Global_symbol_table* symtab, Output_layout*,
                                                  Object_type* object, unsigned data_shndx,
                                                  unsigned sh_type, const unsigned char* relocs,
                                                  size_t reloc_count, Output_section*, bool,
                                                  size_t local_count,
                                                  const unsigned char* local_symbols) {
  Gc_section_tracker* gc = parameters->options().gc_sections() ? symtab->gc() : nullptr;
  if (gc == nullptr) return;
  // ELFv1: what refers to a function descriptor keeps the code it names,
  // and .opd itself keeps nothing, once the collection starts from the
  // entry symbol (resolved in the function-entry hook, when every
  // descriptor table is known).  Without one (a shared object), .opd keeps
  // the code of all its descriptors.  Identical-code folding sees the
  // relocations as they are.
  const bool by_descriptor = size == 64 && abiversion() < 2 && descriptor_gc(symtab);
  bool rela = sh_type == elf::SHT_RELA;
  unsigned entsize = rela ? elf::Sizes<size>::rela : elf::Sizes<size>::rel;
  if (by_descriptor && object->do_section_name(data_shndx) == ".opd") {
    uint64_t bytes = object->elf_reader().section_size(data_shndx);
    std::vector<unsigned> code(static_cast<size_t>(bytes / 24 + 1), 0);
    for (size_t i = 0; i < reloc_count; ++i) {
      elf::Rel rel = elf::Records<size, big>::rel(relocs + i * entsize, rela);
      if (rel.r_type != ppc::R_PPC64_ADDR64 || rel.r_offset % 24 != 0 ||
          rel.r_offset / 24 >= code.size())
        continue;
      unsigned shndx;
      uint64_t offset;
      if (descriptor_code(symtab, object, rel, local_count, local_symbols, &shndx, &offset))
        code[rel.r_offset / 24] = shndx;
    }
    std::lock_guard<std::mutex> hold(gc_lock_);
    gc_descriptors_[{object, data_shndx}] = std::move(code);
    return;
  }
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = elf::Records<size, big>::rel(relocs + i * entsize, rela);
    Relobj* owner = nullptr;
    unsigned shndx = 0;
    if (rel.r_sym < local_count) {
      if (local_symbols == nullptr) fail("gc_process_relocs");
      bool ordinary;
      shndx = local_symbol_shndx(object, local_symbols, rel.r_sym, &ordinary);
      if (!ordinary || shndx == 0 || shndx >= object->shnum() || shndx == data_shndx) continue;
      owner = object;
    } else {
      if (rel.r_sym >= object->symbol_count()) continue;
      Global_symbol* gsym = object->global_symbol(rel.r_sym);
      if (gsym == nullptr) fail("gc_process_relocs");
      gsym = symtab->resolve_forwards(gsym);
      if (gsym->origin() != ORIGIN_OBJECT || gsym->is_undefined()) continue;
      bool ordinary;
      shndx = gsym->shndx(&ordinary);
      owner = gsym->object()->as_relobj();
      if (owner == nullptr || !ordinary) continue;
    }
    gc->add_reference(object, data_shndx, owner, shndx);
    // Another object's section names are not read here, where its own
    // task may be reading its file: a function symbol lies in .opd, which
    // the resolution finds out.
    if (by_descriptor && (rel.r_sym < local_count ? owner->do_section_name(shndx) == ".opd"
                                                  : symtab->resolve_forwards(object->global_symbol(
                                                                  rel.r_sym))->type() ==
                                                        elf::STT_FUNC)) {
      uint64_t at = static_cast<uint64_t>(rel.r_addend);
      if (rel.r_sym < local_count) {
        at += elf::Records<size, big>::sym(local_symbols + uint64_t{rel.r_sym} *
                                                              elf::Sizes<size>::sym)
                  .st_value;
      } else {
        at += symbol_output_value(symtab->resolve_forwards(object->global_symbol(rel.r_sym)));
      }
      std::lock_guard<std::mutex> hold(gc_lock_);
      gc_pending_.push_back(Gc_descriptor_ref{object, data_shndx, owner, shndx, at});
    }
  }
}

// ELFv1: a symbol on a descriptor whose code the collection dropped names
// no function; it leaves the symbol table.
template <int size, bool big>
void Target_powerpc<size, big>::drop_symbols_of_dropped_code(Global_symbol_table* symtab) {
  Gc_section_tracker* gc = symtab->gc();
  if (gc == nullptr) return;
  for (Global_symbol* g : symtab->all_symbols()) {
    if (g->has_symtab_index() || g->origin() != ORIGIN_OBJECT || g->is_undefined() ||
        g->object()->is_dynamic() || symtab->resolve_forwards(g) != g)
      continue;
    bool ordinary;
    unsigned shndx = g->shndx(&ordinary);
    Relobj* owner = g->object()->as_relobj();
    if (!ordinary || owner == nullptr) continue;
    auto p = gc_descriptors_.find({owner, shndx});
    if (p == gc_descriptors_.end()) continue;
    uint64_t i = symbol_output_value(g) / 24;
    unsigned code = i < p->second.size() ? p->second[i] : 0;
    if (code != 0 && !gc->is_section_referenced(owner, code))
      g->set_symtab_index(Global_symbol::no_index);
  }
}

// Whether the collection follows ELFv1 descriptors: it starts from the
// entry symbol, whose mark comes once every descriptor table is made.
template <int size, bool big>
bool Target_powerpc<size, big>::descriptor_gc(Global_symbol_table* symtab) const {
  if (parameters->options().shared()) return false;
  Global_symbol* entry = symtab->find_symbol(parameters->entry_symbol(), nullptr);
  if (entry == nullptr) return false;
  entry = symtab->resolve_forwards(entry);
  return entry->origin() == ORIGIN_OBJECT && !entry->is_undefined() &&
         !entry->object()->is_dynamic();
}

// A root of the collection (the entry, an exported or -u symbol): when it
// is a descriptor, its code is a root too.  The references to descriptors
// are resolved to their code here as soon as the tables are known.
template <int size, bool big>
void Target_powerpc<size, big>::do_gc_mark_function_entry(Global_symbol_table* symtab,
                                                          Global_symbol* symbol) {
  if (size != 64 || abiversion() >= 2) return;
  Gc_section_tracker* gc = symtab->gc();
  if (gc == nullptr) return;
  std::lock_guard<std::mutex> hold(gc_lock_);
  bool ordinary;
  unsigned shndx = symbol->origin() == ORIGIN_OBJECT ? symbol->shndx(&ordinary) : 0;
  Relobj* owner = shndx != 0 ? symbol->object()->as_relobj() : nullptr;
  if (owner != nullptr && ordinary && symbol->type() == elf::STT_FUNC)
    gc_pending_.push_back(Gc_descriptor_ref{nullptr, 0, owner, shndx, symbol_output_value(symbol)});
  // Before the relocation walk (roots marked while symbols are read) no
  // table is made yet; at the collection every table is.
  if (gc_descriptors_.empty()) return;
  for (const Gc_descriptor_ref& r : gc_pending_) {
    auto p = gc_descriptors_.find({r.owner, r.opd_shndx});
    if (p == gc_descriptors_.end()) continue;  // not a descriptor
    uint64_t i = r.offset / 24;
    unsigned code = i < p->second.size() ? p->second[i] : 0;
    if (code == 0) continue;
    if (r.object == nullptr)
      gc->queue_root(Section_ref{r.owner, code});
    else
      gc->add_reference(r.object, r.shndx, r.owner, code);
  }
  gc_pending_.clear();
}

// With threads, before the ordered scans: in a 64-bit position-dependent
// link, the relocations whose scan does nothing but note a branch site are
// picked out, and the object's branch sites are recorded here in the
// scan's order.  Branches, plain address words and TOC-relative offsets
// against symbols whose value the link knows are idle; relocations of
// ".toc" and ".opd", TOC-relative ones against local symbols (which may
// name a .toc word), GOT and TLS ones, IFUNCs, symbols with local entry
// offsets, the TLS markers and the relocation after each are left to the
// scan.
template <int size, bool big>
void Target_powerpc<size, big>::select_scanned_relocs(Global_symbol_table* symtab,
                                                      Object_type* object,
                                                      Reloc_section_set* set) {
  if constexpr (size == 64) {
    if (position_independent()) return;
    const size_t local_count = object->local_symbol_count();
    const unsigned char* local_symbols =
        set->local_symbols ? set->local_symbols->data() : nullptr;
    if (local_symbols == nullptr && local_count != 0) return;  // the scan reports it
    using Records = elf::Records<size, big>;
    constexpr unsigned entsize = elf::Sizes<size>::rela;
    const unsigned symbol_count = object->symbol_count();
    const bool shared = parameters->options().shared();
    const bool toc_optimize = parameters->options().toc_optimize();
    auto branch_howto = [](const Ppc_reloc_howto* howto) {
      return howto != nullptr && howto->field == FIELD_LI24 && howto->value == VALUE_REL;
    };
    auto scanned = [](const Reloc_section_entry& e) {
      return e.data_section_allocated && e.contents != nullptr && e.sh_type == elf::SHT_RELA;
    };
    // The branch sites can be told here unless a section placed piece by
    // piece has branches (the scan asks which of its pieces stay).
    bool sites_here = true;
    for (const Reloc_section_entry& e : set->entries) {
      if (!scanned(e) || !e.needs_special_offset_handling) continue;
      for (size_t i = 0; i < e.reloc_count && sites_here; ++i)
        if (branch_howto(find_howto(Records::rel(e.relocs() + i * entsize, true).r_type, size)))
          sites_here = false;
    }
    // The object's .toc, as the scan finds it.
    unsigned toc_shndx = 0;
    uint64_t toc_size = 0;
    for (unsigned i = 1; toc_optimize && i < object->shnum(); ++i) {
      if (object->do_section_name(i) != ".toc") continue;
      toc_shndx = i;
      toc_size = object->elf_reader().section_size(i);
      break;
    }
    std::vector<Branch_site> sites;
    for (Reloc_section_entry& e : set->entries) {
      if (!scanned(e)) continue;
      const std::string name = object->do_section_name(e.data_shndx);
      const bool select = !e.needs_special_offset_handling && name != ".toc" && name != ".opd";
      if (!select && !sites_here) continue;
      const unsigned char* relocs = e.relocs();
      std::vector<unsigned char>* kept = &set->selected;
      const size_t begin = kept->size();
      bool after_marker = false;  // the record before is a TLS marker
      const unsigned char* contents = nullptr;
      uint64_t contents_size = 0;
      bool contents_read = false;
      for (size_t i = 0; i < e.reloc_count; ++i) {
        const unsigned char* record = relocs + i * entsize;
        const elf::Rel rel = Records::rel(record, true);
        const Ppc_reloc_howto* howto = find_howto(rel.r_type, size);
        const bool marker = rel.r_type == tlsgd_marker(size) || rel.r_type == tlsld_marker(size);
        const bool tls_call = is_tls_get_addr_call(object, rel);
        const bool call_removed = after_marker && !shared;
        if (sites_here && !e.needs_special_offset_handling && !(call_removed && tls_call) &&
            branch_howto(howto))
          sites.push_back(Branch_site{object, e.data_shndx, rel.r_sym, rel.r_addend});
        bool idle = false;
        const bool toc_relative = howto != nullptr && howto->value == VALUE_TOC_REL;
        if (select && sites_here && howto != nullptr && !marker && !tls_call && !after_marker &&
            (howto->value == VALUE_ABS || howto->value == VALUE_REL || toc_relative) &&
            rel.r_type != ppc::R_PPC64_TOC) {
          elf::Sym sym{};
          const bool local = rel.r_sym < local_count;
          if (local) {
            sym = Records::sym(local_symbols + uint64_t{rel.r_sym} * elf::Sizes<size>::sym);
            idle = elf::elf_st_type(sym.st_info) != elf::STT_ZOV_IFUNC &&
                   ppc64_local_entry_offset(sym.st_other) == 0 &&
                   sym.st_shndx != elf::SHN_XINDEX;
          } else if (rel.r_sym < symbol_count) {
            const Global_symbol* g = object->global_symbol(rel.r_sym);
            if (g != nullptr) g = symtab->resolve_forwards(const_cast<Global_symbol*>(g));
            idle = g != nullptr && g->value_known_at_link_time() && !g->is_undefined() &&
                   !g->is_from_dynobj() && g->type() != elf::STT_ZOV_IFUNC &&
                   ppc64_local_entry_offset(g->st_other()) == 0;
          }
          // The TOC optimisation learns nothing from it: the scan would
          // neither warn of its instruction nor keep a .toc word's use.
          if (idle && toc_optimize) {
            if (toc_reference_reads_code(rel.r_type) && !contents_read) {
              contents = object->section_bytes(e.data_shndx, &contents_size, true);
              contents_read = true;
            }
            const Toc_reference r =
                toc_reference<big>(rel, local ? &sym : nullptr, local ? sym.st_shndx : 0,
                                   toc_shndx, toc_size, contents, contents_size);
            idle = !r.unknown_insn && r.kept_word == UINT64_MAX;
          }
        }
        after_marker = marker;
        if (select && !idle) kept->insert(kept->end(), record, record + entsize);
      }
      if (!select) continue;
      e.selected_offset = static_cast<uint32_t>(begin);
      e.reloc_count = static_cast<uint32_t>((kept->size() - begin) / entsize);
      e.is_selected = true;
    }
    if (!sites_here) return;
    std::lock_guard<std::mutex> hold(selected_sites_lock_);
    selected_sites_[object] = std::move(sites);
  }
}

template <int size, bool big>
void Target_powerpc<size, big>::scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                            Object_type* object, unsigned data_shndx,
                                            unsigned sh_type, const unsigned char* relocs,
                                            size_t reloc_count, Output_section* output_section,
                                            bool needs_special_offset_handling,
                                            size_t local_count,
                                            const unsigned char* local_symbols) {
  if (sh_type != elf::SHT_RELA) {
    link_error(_("%s: unsupported REL reloc section"), object->name().c_str());
    return;
  }
  if (size == 64 && object != sites_taken_from_ && !selected_sites_.empty()) {
    auto p = selected_sites_.find(object);
    if (p != selected_sites_.end()) {
      branch_sites_.insert(branch_sites_.end(), p->second.begin(), p->second.end());
      selected_sites_.erase(p);
      sites_taken_from_ = object;
    }
  }
  const bool sites_taken = object == sites_taken_from_;
  if (reloc_count == 0) return;
  const bool toc_optimize = size == 64 && parameters->options().toc_optimize();
  if (size == 64 && object->do_section_name(data_shndx) == ".opd") {
    if (needs_special_offset_handling) fail("scan_relocs");
    record_opd_section(symtab, object, data_shndx, relocs, reloc_count, local_count,
                       local_symbols);
  }
  const bool dynamic = !parameters->doing_static_link();
  const bool alloc = (object->do_section_flags(data_shndx) & elf::SHF_ALLOC) != 0;
  // Whether the relocation before was a TLS marker whose __tls_get_addr
  // call the relocation pass removes.
  bool call_removed = false;
  bool marker_pending = false;
  uint64_t marker_at = 0;
  bool warned = false;
  Scanned_bytes bytes;
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = elf::Records<size, big>::rel(relocs + i * elf::Sizes<size>::rela, true);
    if (needs_special_offset_handling && !input_offset_is_kept(object, data_shndx, rel.r_offset))
      continue;
    const bool after_marker = call_removed;
    const bool tls_call = is_tls_get_addr_call(object, rel);
    // A marker's call must come right after it: the relocation pass
    // rewrites the two together.
    if (marker_pending && !tls_call) report_missing_tls_call(object, data_shndx, marker_at);
    if (tls_call && !marker_pending) {
      std::string w = describe_reloc_location(object, data_shndx, rel.r_offset);
      link_error_at_location(w.c_str(), _("__tls_get_addr call lacks marker reloc"));
    }
    marker_pending = rel.r_type == tlsgd_marker(size) || rel.r_type == tlsld_marker(size);
    marker_at = rel.r_offset;
    call_removed = !parameters->options().shared() && marker_pending;
    if (after_marker && tls_call) continue;
    auto where = [&] { return describe_reloc_location(object, data_shndx, rel.r_offset); };
    const Ppc_reloc_howto* howto = find_howto(rel.r_type, size);
    if (howto != nullptr && howto->field == FIELD_LI24 && howto->value == VALUE_REL &&
        !parameters->options().relocatable() && !sites_taken)
      branch_sites_.push_back(Branch_site{object, data_shndx, rel.r_sym, rel.r_addend});
    if (howto == nullptr) {
      std::string w = where();
      const bool dynamic_type = rel.r_type == ppc::R_PPC64_COPY ||
                                rel.r_type == ppc::R_PPC64_GLOB_DAT ||
                                rel.r_type == ppc::R_PPC64_JMP_SLOT ||
                                rel.r_type == ppc::R_PPC64_RELATIVE ||
                                rel.r_type == ppc::R_PPC64_DTPMOD64 ||
                                rel.r_type == ppc::R_PPC64_JMP_IREL ||
                                rel.r_type == ppc::R_PPC64_IRELATIVE;
      if (dynamic_type)
        link_error_at_location(w.c_str(), _("unexpected reloc %u in object file"), rel.r_type);
      else
        link_error_at_location(w.c_str(), _("unsupported reloc %u"), rel.r_type);
      continue;
    }
    if (size == 64 && rel.r_type == ppc::R_PPC64_TOC && dynamic && alloc &&
        position_independent()) {
      // The TOC pointer word of a descriptor: the loader adds the base.
      Output_section* got = got_section(layout)->output_section();
      rela_dyn_section(layout)->add_relative_for_output_section(
          got, ppc::R_PPC64_RELATIVE, output_section, object, data_shndx, rel.r_offset, 0x8000);
      continue;
    }
    if (rel.r_sym < local_count) {
      if (local_symbols == nullptr) fail("scan_relocs");
      elf::Sym sym =
          elf::Records<size, big>::sym(local_symbols + uint64_t{rel.r_sym} * elf::Sizes<size>::sym);
      if (size == 64 && toc_optimize) scan_toc_marks(object, data_shndx, rel, true, &sym, nullptr, &bytes);
      if (elf::elf_st_type(sym.st_info) == elf::STT_ZOV_IFUNC) {
        scan_ifunc(layout, object, data_shndx, output_section, rel, howto->field, howto->value,
                   nullptr);
        continue;
      }
      if (size == 64 && ppc64_local_entry_offset(sym.st_other) != 0)
        local_entries_[{object, rel.r_sym}] = ppc64_local_entry_offset(sym.st_other);
      if (howto->value >= VALUE_TPREL) {
        if (elf::elf_st_type(sym.st_info) == elf::STT_TLS || howto->field == FIELD_NONE ||
            howto->value != VALUE_TLS)
          scan_tls(layout, object, rel, true, nullptr);
        else
          report_not_tls(object, data_shndx, rel, "a local symbol");
        continue;
      }
      if (howto->value == VALUE_GOT) {
        scan_got(layout, object, rel, true, nullptr);
        continue;
      }
      if (dynamic && alloc && position_independent() && howto->value == VALUE_ABS &&
          howto->field != FIELD_NONE)
        scan_absolute_dynamic(symtab, layout, object, data_shndx, output_section, rel, true,
                              nullptr, &warned);
      continue;
    }
    Global_symbol* gsym = scan_global_symbol(object, symtab, rel.r_sym);
    if (gsym == nullptr) continue;
    if (size == 64 && toc_optimize) scan_toc_marks(object, data_shndx, rel, false, nullptr, gsym, &bytes);
    // The old 32-bit PLT layout's way to the GOT: a branch and link to a
    // blrl word just before _GLOBAL_OFFSET_TABLE_, which this link's GOT
    // does not have.
    if (size == 32 && rel.r_type == ppc32_local24pc &&
        strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0) {
      link_error(_("%s: unsupported -mbss-plt code"), object->name().c_str());
      continue;
    }
    const bool is_branch_type = (howto->field == FIELD_LI24 || howto->field == FIELD_BD14) &&
                                howto->value == VALUE_REL;
    if (is_iplt_symbol(gsym)) {
      scan_ifunc(layout, object, data_shndx, output_section, rel, howto->field, howto->value,
                 gsym);
      continue;
    }
    if (!is_branch_type && needs_global_entry(gsym) &&
        (howto->value == VALUE_ABS || howto->value == VALUE_TOC_REL) &&
        howto->field != FIELD_NONE) {
      make_plt_entry(layout, gsym);
      gsym->set_needs_dynsym_value();
      glink_section(layout)->add_global_entry(Branch_destination::global_plt(gsym));
      continue;
    }
    if (howto->value >= VALUE_TPREL) {
      if (gsym->type() == elf::STT_TLS || howto->field == FIELD_NONE ||
          howto->value != VALUE_TLS)
        scan_tls(layout, object, rel, false, gsym);
      else
        report_not_tls(object, data_shndx, rel, gsym->name());
      continue;
    }
    if (howto->value == VALUE_GOT) {
      scan_got(layout, object, rel, false, gsym);
      continue;
    }
    if (!dynamic || gsym->value_known_at_link_time()) continue;
    if (size == 32 && !position_independent() && gsym->is_from_dynobj() &&
        gsym->type() == elf::STT_FUNC && howto->value == VALUE_ABS &&
        howto->field != FIELD_NONE && howto->field != FIELD_LI24 &&
        howto->field != FIELD_BD14) {
      make_plt_entry(layout, gsym);
      gsym->set_needs_dynsym_value();
      add_canonical(Branch_destination::global_plt(gsym));
      continue;
    }
    const bool is_branch = howto->field == FIELD_LI24 || howto->field == FIELD_BD14;
    if (is_branch && howto->value == VALUE_REL) {
      // A call that another module may serve goes through the PLT: to a
      // shared object's function, to an undefined one the loader resolves
      // (or gives 0, which a weak reference's caller tests first), or to
      // a preemptible definition of a shared object.
      // (The save and restore routines the link provides are not among
      // them.)
      const bool routine = size == 64 && gsym->is_undefined() && !gsym->is_from_dynobj() &&
                           is_save_restore_name(gsym->name());
      if (!routine &&
          (gsym->is_from_dynobj() || gsym->is_undefined() || gsym->is_preemptible()))
        make_plt_entry(layout, gsym);
      continue;
    }
    if (!alloc) continue;
    if (howto->value == VALUE_ABS && howto->field != FIELD_NONE) {
      scan_absolute_dynamic(symtab, layout, object, data_shndx, output_section, rel, false, gsym,
                            &warned);
      continue;
    }
    if ((howto->value == VALUE_REL || howto->value == VALUE_TOC_REL) &&
        gsym->is_from_dynobj()) {
      // A PC- or TOC-relative reference to a shared object's data: in an
      // executable the data is copied into it; in position-independent
      // output the loader applies a PC-relative word itself.
      using Address = typename Rela_dyn::Address;
      // The loader sets a PC-relative word; nothing else of these.
      const bool loader_applies = howto->value == VALUE_REL &&
                                  (howto->field == FIELD_WORD32 || howto->field == FIELD_WORD64);
      const bool copy = !position_independent() && gsym->could_need_copy_reloc();
      if (copy && loader_applies) {
        copy_relocs_.copy_reloc_or_save(
            symtab, layout, gsym, object, data_shndx, output_section, rel.r_type,
            static_cast<Address>(rel.r_offset),
            static_cast<std::conditional_t<size == 32, int32_t, int64_t>>(rel.r_addend),
            rela_dyn_section(layout));
      } else if (copy && static_cast<Sized_global_symbol<size>*>(gsym)->symsize() != 0) {
        copy_relocs_.make_copy_reloc(symtab, layout, gsym, object, rela_dyn_section(layout));
      } else if (loader_applies) {
        gsym->set_needs_dynamic_entry();
        rela_dyn_section(layout)->add_for_global(gsym, rel.r_type, output_section, object,
                                                 data_shndx, rel.r_offset,
                                                 static_cast<Address>(rel.r_addend));
      } else if (!warned) {
        std::string w = where();
        link_error_at_location(w.c_str(),
                               _("relocation %s requires unsupported dynamic reloc; "
                                 "recompile with -fPIC"),
                               reloc_name(rel.r_type, size));
        warned = true;
      }
    }
  }
  if (marker_pending) report_missing_tls_call(object, data_shndx, marker_at);
}

template <int size, bool big>
void Target_powerpc<size, big>::report_missing_tls_call(Object_type* object, unsigned data_shndx,
                                                        uint64_t offset) {
  std::string where = describe_reloc_location(object, data_shndx, offset);
  link_error_at_location(where.c_str(), _("missing expected __tls_get_addr call"));
}

// Whether a relocation is the call to __tls_get_addr of a TLS sequence.
template <int size, bool big>
bool Target_powerpc<size, big>::is_tls_get_addr_call(Object_type* object, const elf::Rel& rel) {
  if ((rel.r_type != ppc::R_PPC64_REL24 && (size == 64 || rel.r_type != ppc32_pltrel24)) ||
      rel.r_sym < object->local_symbol_count() ||
      rel.r_sym >= object->symbol_count())
    return false;
  const Global_symbol* g = object->global_symbol(rel.r_sym);
  if (g == nullptr) return false;
  const char* name = g->name();
  return name[0] == '_' && name[1] == '_' && strcmp(name, "__tls_get_addr") == 0;
}

template <int size, bool big>
void Target_powerpc<size, big>::scan_absolute_dynamic(Global_symbol_table* symtab,
                                                      Output_layout* layout, Object_type* object,
                                                      unsigned data_shndx,
                                                      Output_section* output_section,
                                                      const elf::Rel& rel, bool local,
                                                      Global_symbol* gsym, bool* warned) {
  using Address = typename Rela_dyn::Address;
  Rela_dyn* rela = rela_dyn_section(layout);
  const Address addend = static_cast<Address>(rel.r_addend);
  const uint32_t word = size == 64 ? ppc::R_PPC64_ADDR64 : ppc::R_PPC64_ADDR32;
  if (local) {
    if (rel.r_type == word) {
      rela->add_relative_for_local(object, rel.r_sym, ppc::R_PPC64_RELATIVE, output_section,
                                   data_shndx, rel.r_offset, addend, false);
      return;
    }
    if (size == 64 && rel.r_type == ppc::R_PPC64_ADDR64_LOCAL) {
      rela->add_relative_for_local(object, rel.r_sym, ppc::R_PPC64_RELATIVE, output_section,
                                   data_shndx, rel.r_offset,
                                   addend + local_entry_offset(object, rel.r_sym), false);
      return;
    }
  } else {
    // Here (ELFv1, position-independent output, 32-bit data words) the
    // address of a shared object's function is its own, never a PLT
    // entry's: the loader sets the word.
    if (!gsym->requires_dynamic_reloc(ref_absolute | ref_function_descriptor_abi)) return;
    if (!position_independent() && gsym->is_from_dynobj() && gsym->could_need_copy_reloc()) {
      // Data of a shared object that absolute code addresses: copied into
      // the executable, unless the place is writable and the loader can
      // set it.
      copy_relocs_.copy_reloc_or_save(symtab, layout, gsym, object, data_shndx, output_section,
                                      rel.r_type, static_cast<Address>(rel.r_offset),
                                      static_cast<std::conditional_t<size == 32, int32_t, int64_t>>(rel.r_addend),
                                      rela);
      return;
    }
    bool local_definition =
        !gsym->is_from_dynobj() && !gsym->is_undefined() && !gsym->is_preemptible();
    if (rel.r_type == word) {
      if (local_definition) {
        rela->add_relative_for_global(gsym, ppc::R_PPC64_RELATIVE, output_section, object,
                                      data_shndx, rel.r_offset, addend, false);
      } else {
        gsym->set_needs_dynamic_entry();
        rela->add_for_global(gsym, word, output_section, object, data_shndx, rel.r_offset,
                             addend);
      }
      return;
    }
    if (size == 64 && rel.r_type == ppc::R_PPC64_ADDR64_LOCAL && local_definition) {
      rela->add_relative_for_global(gsym, ppc::R_PPC64_RELATIVE, output_section, object,
                                    data_shndx, rel.r_offset,
                                    addend + ppc64_local_entry_offset(gsym->st_other()), false);
      return;
    }
  }
  // Only a doubleword can take the loader's value.
  if (!*warned) {
    std::string where = describe_reloc_location(object, data_shndx, rel.r_offset);
    link_error_at_location(where.c_str(), _("relocation %s requires unsupported dynamic reloc; "
                                            "recompile with -fPIC"),
                           reloc_name(rel.r_type, size));
  }
  *warned = true;
}

// A TLS GOT relocation against a symbol that is not thread-local.
template <int size, bool big>
void Target_powerpc<size, big>::report_not_tls(Object_type* object, unsigned data_shndx,
                                               const elf::Rel& rel, const char* name) {
  std::string where = describe_reloc_location(object, data_shndx, rel.r_offset);
  link_error_at_location(where.c_str(), _("relocation %s against %s, which is not thread-local"),
                         reloc_name(rel.r_type, size), name);
}

// A function this link defines through its resolver (IFUNC), which
// another module cannot override: its calls go through an IPLT entry that
// the resolver's result fills at start-up, and a word holding its address
// gets that result the same way.  In a static link the start code applies
// these relocations, from __rela_iplt_start to __rela_iplt_end.
template <int size, bool big>
bool Target_powerpc<size, big>::is_iplt_symbol(const Global_symbol* gsym) {
  return gsym->type() == elf::STT_ZOV_IFUNC && !gsym->is_from_dynobj() &&
         !gsym->is_undefined() && !gsym->is_preemptible();
}

// An IFUNC's IPLT entry, once: a global symbol's, or a local symbol's of
// the object.
template <int size, bool big>
void Target_powerpc<size, big>::make_iplt_entry(Output_layout* layout, Object_type* object,
                                                unsigned r_sym, Global_symbol* gsym) {
  if (gsym != nullptr ? gsym->has_plt_offset() : object->has_local_plt_entry(r_sym)) return;
  if (iplt_ == nullptr) {
    iplt_ = new Output_data_plt_powerpc<size, big>(this);
    layout->place_output_section_data(".plt", size == 64 ? elf::SHT_NOBITS : elf::SHT_PROGBITS,
                                      elf::SHF_ALLOC | elf::SHF_WRITE, iplt_,
                                      size == 64 ? SO_BSS : SO_DATA_SMALL, false);
    iplt_->set_writes_words(false);
  }
  unsigned entry = size == 32 ? 4 : abiversion() >= 2 ? 8 : 24;
  unsigned offset = static_cast<unsigned>(iplt_->current_data_size());
  iplt_->set_size(offset + entry);
  // ELFv1 entries are descriptors: the loader copies the one the
  // resolver returns.
  unsigned type = size == 64 && abiversion() < 2 ? ppc::R_PPC64_JMP_IREL : ppc::R_PPC64_IRELATIVE;
  if (gsym != nullptr) {
    gsym->set_plt_offset(offset);
    irelative_section(layout)->add_global_symbolless(gsym, type, iplt_, offset, 0);
  } else {
    object->set_local_plt_offset(r_sym, offset);
    irelative_section(layout)->add_local_symbolless(object, r_sym, type, iplt_, offset, 0);
  }
}

// A reference to an IFUNC that this link defines and no other module can
// override (a global symbol `gsym`, or, null, the object's local symbol).
// Calls go through a PLT-call stub that loads the IPLT entry.  Absolute
// output of 32-bit and ELFv2 code gives the function one address that the
// link knows, a stub that goes through the IPLT entry (ELFv2: a global
// entry stub, which finds the entry from its own address, not from a TOC
// pointer its caller may not share): every other reference, a GOT word
// included, takes it.  Otherwise a word or GOT word holding the address
// gets the resolver's result through an IRELATIVE relocation.
template <int size, bool big>
void Target_powerpc<size, big>::scan_ifunc(Output_layout* layout, Object_type* object,
                                           unsigned data_shndx, Output_section* output_section,
                                           const elf::Rel& rel, unsigned field, unsigned value,
                                           Global_symbol* gsym) {
  using Address = typename Rela_dyn::Address;
  const Branch_destination to = gsym != nullptr
                                    ? Branch_destination::global_plt(gsym)
                                    : Branch_destination::local_plt(object, rel.r_sym);
  if ((field == FIELD_LI24 || field == FIELD_BD14) && value == VALUE_REL) {
    make_iplt_entry(layout, object, rel.r_sym, gsym);
    return;
  }
  if (field == FIELD_NONE) return;
  if ((size == 32 || abiversion() >= 2) && !position_independent()) {
    make_iplt_entry(layout, object, rel.r_sym, gsym);
    if (size == 32)
      add_canonical(to);
    else
      glink_section(layout)->add_global_entry(to);
    if (value == VALUE_GOT) {
      if (gsym != nullptr)
        got_section(layout)->add_plt_entry_for_global(gsym, GOT_PLAIN);
      else
        got_section(layout)->add_plt_entry_for_local(object, rel.r_sym, GOT_PLAIN);
    }
    return;
  }
  Rela_dyn* rela = irelative_section(layout);
  if (value == VALUE_GOT) {
    Output_data_got_powerpc<size, big>* got = got_section(layout);
    if (gsym != nullptr && !gsym->has_got_offset(GOT_PLAIN)) {
      unsigned off = got->add_constant(0);
      gsym->set_got_offset(GOT_PLAIN, off);
      rela->add_global_symbolless(gsym, ppc::R_PPC64_IRELATIVE, got, off, 0);
    } else if (gsym == nullptr && !object->local_has_got_entry(rel.r_sym, GOT_PLAIN, 0)) {
      unsigned off = got->add_constant(0);
      object->set_local_got_offset(rel.r_sym, GOT_PLAIN, off, 0);
      rela->add_local_symbolless(object, rel.r_sym, ppc::R_PPC64_IRELATIVE, got, off, 0);
    }
    return;
  }
  const uint32_t word = size == 64 ? ppc::R_PPC64_ADDR64 : ppc::R_PPC64_ADDR32;
  if (rel.r_type == word) {
    // A word of a section the program does not load keeps the resolver's
    // address.
    if ((object->do_section_flags(data_shndx) & elf::SHF_ALLOC) == 0) return;
    const Address addend = static_cast<Address>(rel.r_addend);
    if (gsym != nullptr)
      rela->add_global_symbolless(gsym, ppc::R_PPC64_IRELATIVE, output_section, object,
                                  data_shndx, rel.r_offset, addend);
    else
      rela->add_local_symbolless(object, rel.r_sym, ppc::R_PPC64_IRELATIVE, output_section,
                                 data_shndx, rel.r_offset, addend);
    return;
  }
  link_error(_("%s: unsupported reloc %u for IFUNC symbol"), object->name().c_str(),
             rel.r_type);
}

// The GOT entry holding a symbol's address: filled by the link when the
// address is known then, else with a relocation for the loader.
template <int size, bool big>
void Target_powerpc<size, big>::scan_got(Output_layout* layout, Object_type* object,
                                         const elf::Rel& rel, bool local, Global_symbol* gsym) {
  Output_data_got_powerpc<size, big>* got = got_section(layout);
  const bool pic = position_independent() && !parameters->doing_static_link();
  if (local) {
    if (!pic) {
      got->add_entry_for_local(object, rel.r_sym, GOT_PLAIN);
    } else if (!object->local_has_got_entry(rel.r_sym, GOT_PLAIN, 0)) {
      got->add_entry_for_local(object, rel.r_sym, GOT_PLAIN);
      rela_dyn_section(layout)->add_relative_for_local(
          object, rel.r_sym, ppc::R_PPC64_RELATIVE, got,
          object->local_got_offset(rel.r_sym, GOT_PLAIN, 0), 0, false);
    }
    return;
  }
  if (gsym->value_known_at_link_time()) {
    got->add_entry_for_global(gsym, GOT_PLAIN);
  } else if (!gsym->has_got_offset(GOT_PLAIN)) {
    if (gsym->is_from_dynobj() || gsym->is_undefined() || gsym->is_preemptible()) {
      got->add_entry_for_global_with_reloc(gsym, GOT_PLAIN, rela_dyn_section(layout),
                                           ppc::R_PPC64_GLOB_DAT);
    } else {
      got->add_entry_for_global(gsym, GOT_PLAIN);
      rela_dyn_section(layout)->add_relative_for_global(
          gsym, ppc::R_PPC64_RELATIVE, got, gsym->got_offset(GOT_PLAIN), 0, false);
    }
  }
}

// The GOT entries and dynamic relocations of the TLS models: a shared
// object keeps general and local dynamic access and initial exec; an
// executable turns general dynamic into local exec (or initial exec for a
// symbol another module defines), local dynamic into local exec and
// initial exec of its own symbols into local exec.
template <int size, bool big>
void Target_powerpc<size, big>::scan_tls(Output_layout* layout, Object_type* object,
                                         const elf::Rel& rel, bool local, Global_symbol* gsym) {
  const bool shared = parameters->options().shared();
  const bool fixed = local || gsym->value_known_at_link_time();
  const unsigned t = rel.r_type;
  auto got = [&] {
    rela_dyn_section(layout);
    return got_section(layout);
  };
  auto tprel_entry = [&] {
    layout->set_has_static_tls();
    if (local) {
      if (object->local_has_got_entry(rel.r_sym, GOT_TLS_TPREL, 0)) return;
      unsigned off = got()->add_constant(0);
      object->set_local_got_offset(rel.r_sym, GOT_TLS_TPREL, off, 0);
      rela_dyn_->add_local_symbolless(object, rel.r_sym, ppc::R_PPC64_TPREL64, got_, off, 0);
    } else if (!gsym->has_got_offset(GOT_TLS_TPREL)) {
      got()->add_entry_for_global_with_reloc(gsym, GOT_TLS_TPREL, rela_dyn_,
                                             ppc::R_PPC64_TPREL64);
    }
  };
  if (t >= ppc::R_PPC64_GOT_TLSGD16 && t <= ppc::R_PPC64_GOT_TLSGD16_HA) {
    if (shared) {
      if (local) {
        if (!object->local_has_got_entry(rel.r_sym, GOT_TLS_PAIR, 0))
          got()->add_tls_pair_for_local(object, rel.r_sym, GOT_TLS_PAIR, rela_dyn_,
                                        ppc::R_PPC64_DTPMOD64);
      } else if (!gsym->has_got_offset(GOT_TLS_PAIR)) {
        got()->add_pair_for_global_with_relocs(gsym, GOT_TLS_PAIR, rela_dyn_,
                                               ppc::R_PPC64_DTPMOD64, ppc::R_PPC64_DTPREL64);
      }
    } else if (!fixed) {
      tprel_entry();
    }
  } else if (t >= ppc::R_PPC64_GOT_TLSLD16 && t <= ppc::R_PPC64_GOT_TLSLD16_HA) {
    if (shared) {
      got();
      tlsld_got_offset(layout, object);
    }
  } else if (t >= ppc::R_PPC64_GOT_TPREL16_DS && t <= ppc::R_PPC64_GOT_TPREL16_HA) {
    if (shared || !fixed) tprel_entry();
  } else if (t >= ppc::R_PPC64_GOT_DTPREL16_DS && t <= ppc::R_PPC64_GOT_DTPREL16_HA) {
    if (local)
      got()->add_plt_entry_for_local(object, rel.r_sym, GOT_TLS_DTPREL);
    else if (fixed || (!gsym->is_from_dynobj() && !gsym->is_undefined() &&
                       !gsym->is_preemptible()))
      got()->add_plt_entry_for_global(gsym, GOT_TLS_DTPREL);
    else if (!gsym->has_got_offset(GOT_TLS_DTPREL))
      got()->add_entry_for_global_with_reloc(gsym, GOT_TLS_DTPREL, rela_dyn_,
                                             ppc::R_PPC64_DTPREL64);
  }
}

template <int size, bool big>
void Target_powerpc<size, big>::relocate_section(const Context* context, unsigned sh_type,
                                                 const unsigned char* relocs, size_t reloc_count,
                                                 Output_section*,
                                                 bool needs_special_offset_handling,
                                                 unsigned char* view, Address view_address,
                                                 uint64_t view_size,
                                                 const Reloc_symbol_overrides*) {
  if (sh_type != elf::SHT_RELA) fail("relocate_section");
  using E = elf::Endian<big>;
  Sized_relobj_file<size, big>* object = context->object;
  Global_symbol_table* symtab = context->symtab;
  const unsigned local_count = object->local_symbol_count();
  const bool have_toc = size == 64 && got_output_ != nullptr;
  const uint64_t toc = have_toc ? toc_pointer() : 0;
  const bool toc_optimize = size == 64 && parameters->options().toc_optimize();
  const bool absolute_toc_load = size == 64 && abiversion() >= 2 && !position_independent() &&
                                 !parameters->options().relocatable() &&
                                 !parameters->options().emit_relocs();
  const Toc_section_info* toc_here = nullptr;
  if (toc_optimize) {
    auto p = toc_infos_.find(object);
    if (p != toc_infos_.end()) toc_here = &p->second;
  }
  bool call_removed = false;
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = elf::Records<size, big>::rel(relocs + i * elf::Sizes<size>::rela, true);
    uint64_t offset = rel.r_offset;
    if (needs_special_offset_handling && !context->merged_output_offset(&offset)) continue;
    // The call of a TLS sequence whose marker rewrote it.
    const bool after_marker = call_removed;
    call_removed = false;
    if (after_marker && is_tls_get_addr_call(object, rel)) continue;
    const Ppc_reloc_howto* howto = find_howto(rel.r_type, size);
    if (howto == nullptr) continue;  // reported by the scan
    std::string where;
    auto error = [&](const char* format, const char* arg) {
      if (where.empty()) where = context->describe_location(rel.r_offset);
      link_error_at_location(where.c_str(), format, arg);
    };
    if (howto->value == VALUE_TLS) {
      // The instruction of the relocation: a marker's at r_offset, a
      // half16 field's around it.
      uint64_t at = howto->field == FIELD_NONE || !big ? offset : offset - 2;
      if (offset > view_size || (big && howto->field != FIELD_NONE && offset < 2) ||
          at + 4 > view_size) {
        error(_("relocation %s has bad offset"), reloc_name(rel.r_type, size));
        continue;
      }
      relocate_tls(context, rel, view + at, &call_removed);
      continue;
    }
    if (size == 64 && rel.r_type == ppc::R_PPC64_ENTRY) {
      // ld r2,d(r12); add r2,r2,r12 becomes lis r2,.TOC.@ha; addi r2,r2,
      // .TOC.@l in absolute output, else addis r2,r12,(.TOC.-P)@ha; addi
      // r2,r2,(.TOC.-P)@l.
      if (offset > view_size || view_size - offset < 8) {
        error(_("relocation %s has bad offset"), reloc_name(rel.r_type, size));
        continue;
      }
      const uint32_t w0 = E::r32(view + offset), w1 = E::r32(view + offset + 4);
      const bool accepted = (w0 & ~0xfffcu) == 0xe84c0000u && w1 == 0x7c426214u;
      const bool absolute = !position_independent();
      const uint64_t d = absolute ? toc : toc - (view_address + offset);
      const int64_t sd = static_cast<int64_t>(d);
      if (!have_toc || !accepted || sd < -0x80008000LL || sd >= 0x7fff8000LL) {
        std::string w = context->describe_location(rel.r_offset);
        link_error_at_location(w.c_str(), _("unsupported reloc %u"), rel.r_type);
        continue;
      }
      E::w32(view + offset, (absolute ? 0x3c400000u : 0x3c4c0000u) | static_cast<uint32_t>(ha(d)));
      E::w32(view + offset + 4, 0x38420000u | static_cast<uint32_t>(lo(d)));
      continue;
    }
    if (howto->field == FIELD_NONE) continue;
    unsigned width = field_bytes(howto->field);
    if (offset > view_size || width > view_size - offset) {
      error(_("relocation %s has bad offset"), reloc_name(rel.r_type, size));
      continue;
    }
    // The symbol's value, and for a call the code it reaches.
    uint64_t s = 0;
    const bool is_call = howto->field == FIELD_LI24 || rel.r_type == ppc::R_PPC64_REL14 ||
                         rel.r_type == ppc::R_PPC64_REL14_BRTAKEN ||
                         rel.r_type == ppc::R_PPC64_REL14_BRNTAKEN;
    Relobj* owner = nullptr;
    unsigned owner_shndx = 0;
    uint64_t input_value = 0;
    unsigned local_entry = 0;
    bool plt_call = false;
    const bool to_local_entry = size == 64 && rel.r_type == ppc::R_PPC64_ADDR64_LOCAL;
    uint64_t canonical = 0;
    if (rel.r_sym < local_count && object->has_local_plt_entry(rel.r_sym) &&
        ((is_call && howto->value == VALUE_REL) ||
         canonical_address(Branch_destination::local_plt(object, rel.r_sym), &canonical))) {
      // A local IFUNC: called through its PLT-call stub, else at its one
      // address.
      if (canonical != 0) {
        s = canonical;
      } else {
        s = long_branch_stub(object, context->data_shndx,
                             Branch_destination::local_plt(object, rel.r_sym));
        if (s == 0) {
          error(_("no PLT-call stub for %s"), "a local IFUNC");
          continue;
        }
        plt_call = true;
      }
    } else if (rel.r_sym < local_count) {
      const Local_symbol_value<size>& lv = object->local_symbol(rel.r_sym);
      bool ordinary;
      unsigned shndx = lv.input_shndx(&ordinary);
      if (ordinary && shndx != 0 && !is_real_output_section(object->output_section(shndx))) {
        // In a section left out of the output: the place gets 0.
        s = 0;
      } else {
        s = lv.output_value(object, static_cast<Address>(rel.r_addend));
        s -= static_cast<uint64_t>(rel.r_addend);
        if (is_call && ordinary && shndx != 0 &&
            object->output_section_offset(shndx) != invalid_address) {
          owner = object;
          owner_shndx = shndx;
          input_value = s - object->output_section(shndx)->address() -
                        object->output_section_offset(shndx);
        }
      }
      if (is_call || to_local_entry) local_entry = local_entry_offset(object, rel.r_sym);
    } else {
      if (rel.r_sym >= object->symbol_count()) continue;  // reported by the scan
      Global_symbol* g = object->global_symbol(rel.r_sym);
      if (g == nullptr) fail("relocate_section");
      g = symtab->resolve_forwards(g);
      s = symbol_output_value(g);
      if (g->is_from_dynobj() || g->has_plt_offset()) {
        if (is_call && howto->value == VALUE_REL && g->has_plt_offset()) {
          // Through the PLT-call stub; the TOC is restored after the call.
          Branch_destination to;
          to.plt = g;
          s = long_branch_stub(object, context->data_shndx, to);
          if (s == 0) {
            error(_("no PLT-call stub for %s"), g->name());
            continue;
          }
          plt_call = true;
        } else if (uint64_t entry; canonical_address(Branch_destination::global_plt(g), &entry)) {
          s = entry;
        } else if (g->is_from_dynobj() && howto->value != VALUE_GOT) {
          continue;  // a dynamic relocation sets the place (or the scan reported it)
        }
      } else if (is_call && g->origin() == ORIGIN_OBJECT && !g->is_undefined()) {
        bool ordinary;
        unsigned shndx = g->shndx(&ordinary);
        Relobj* o = g->object()->as_relobj();
        if (o != nullptr && ordinary && shndx != 0 &&
            is_real_output_section(o->output_section(shndx)) &&
            o->output_section_offset(shndx) != invalid_address) {
          owner = o;
          owner_shndx = shndx;
          input_value = s - o->output_section(shndx)->address() - o->output_section_offset(shndx);
        }
        if (size == 64) local_entry = ppc64_local_entry_offset(g->st_other());
      } else if (to_local_entry && g->origin() == ORIGIN_OBJECT && !g->is_undefined()) {
        local_entry = ppc64_local_entry_offset(g->st_other());
      }
    }
    // SECTOFF: from the start of the symbol's output section.
    uint64_t section_base = 0;
    if (howto->value == VALUE_SECTOFF) {
      Relobj* o = nullptr;
      bool ordinary = false;
      unsigned shndx = 0;
      if (rel.r_sym < local_count) {
        o = object;
        shndx = object->local_symbol(rel.r_sym).input_shndx(&ordinary);
      } else if (Global_symbol* g = symtab->resolve_forwards(object->global_symbol(rel.r_sym));
                 g->origin() == ORIGIN_OBJECT && !g->is_undefined() && !g->is_from_dynobj()) {
        o = g->object()->as_relobj();
        shndx = g->shndx(&ordinary);
      }
      Output_section* os = o != nullptr && ordinary && shndx != 0 ? o->output_section(shndx)
                                                                  : nullptr;
      if (is_real_output_section(os)) section_base = os->address();
    }
    // A 32-bit PLT call's addend names the GOT pointer of its code, not a
    // place past the callee.
    uint64_t a = size == 32 && rel.r_type == ppc32_pltrel24 ? 0
                                                            : static_cast<uint64_t>(rel.r_addend);
    // ELFv1: a call to a function's descriptor goes to its code (the
    // addend picks the descriptor).
    if (size == 64 && owner != nullptr && opd_tables_.count({owner, owner_shndx}) != 0) {
      uint64_t code = input_value + a;
      a = 0;
      unsigned code_shndx;
      if (!code_of_descriptor(owner, owner_shndx, &code, &code_shndx)) {
        error(_("call to a place in .opd that is no function descriptor (%s)"),
              reloc_name(rel.r_type, size));
        continue;
      }
      Output_section* os = owner->output_section(code_shndx);
      if (!is_real_output_section(os)) {
        error(_("call to a function whose code left the output (%s)"),
              reloc_name(rel.r_type, size));
        continue;
      }
      s = os->address() + owner->output_section_offset(code_shndx) + code;
    }
    // ELFv2: a call from code that keeps the TOC goes to the local entry.
    s += local_entry;
    // A call to an undefined weak function that no PLT serves: to itself
    // (never taken: the caller tests the function's address).
    if (is_call && howto->value == VALUE_REL && rel.r_sym >= local_count && !plt_call &&
        owner == nullptr && s == 0) {
      Global_symbol* g = symtab->resolve_forwards(object->global_symbol(rel.r_sym));
      if (g->is_undefined() && g->is_weak()) s = view_address + offset - rel.r_addend;
    }
    uint64_t p = view_address + offset;
    uint64_t v = 0;
    if ((howto->value == VALUE_TOC_REL || howto->value == VALUE_TOC) && !have_toc) {
      error(_("relocation %s needs a TOC"), reloc_name(rel.r_type, size));
      continue;
    }
    switch (howto->value) {
      case VALUE_ABS: v = s + a; break;
      case VALUE_REL: v = s + a - p; break;
      case VALUE_TOC_REL: v = s + a - toc; break;
      case VALUE_TOC: v = toc + a; break;
      case VALUE_TPREL: v = s + a - 0x7000; break;
      case VALUE_DTPREL: v = s + a - 0x8000; break;
      case VALUE_TLS: break;
      case VALUE_SECTOFF: v = s + a - section_base; break;
      case VALUE_GOT: {
        bool has;
        unsigned off = 0;
        if (rel.r_sym < local_count) {
          has = object->local_has_got_entry(rel.r_sym, GOT_PLAIN, 0);
          if (has) off = object->local_got_offset(rel.r_sym, GOT_PLAIN, 0);
        } else {
          Global_symbol* g = symtab->resolve_forwards(object->global_symbol(rel.r_sym));
          has = g->has_got_offset(GOT_PLAIN);
          if (has) off = g->got_offset(GOT_PLAIN);
        }
        if (!has || got_ == nullptr) fail("relocate_section");
        v = got_address() + off - got_pointer();
        break;
      }
    }
    if constexpr (size == 32) v = static_cast<uint32_t>(v);
    unsigned char* place = view + offset;
    // ELFv2 absolute output: a global entry's TOC pointer made from r12,
    // addis r2,r12,(.TOC.-entry)@ha; addi r2,r2,(.TOC.-entry)@l, becomes a
    // load of the TOC pointer itself, lis r2,.TOC.@ha; addi r2,r2,.TOC.@l.
    // Both instructions lie inside the section: the first 4 bytes before
    // this one.  (With --emit-relocs the pair stays as the relocations
    // copied to the output describe it.)
    if (size == 64 && absolute_toc_load && rel.r_type == ppc::R_PPC64_REL16_LO && i > 0 &&
        rel.r_addend == (big ? 6 : 4) && rel.r_sym >= local_count && have_toc &&
        !needs_special_offset_handling && offset >= 4 + (big ? 2 : 0) &&
        offset - (big ? 2 : 0) + 4 <= view_size) {
      elf::Rel prev =
          elf::Records<size, big>::rel(relocs + (i - 1) * elf::Sizes<size>::rela, true);
      unsigned char* second = place - (big ? 2 : 0);
      unsigned char* first = second - 4;
      const int64_t t = static_cast<int64_t>(toc);
      if (prev.r_type == ppc::R_PPC64_REL16_HA && prev.r_sym == rel.r_sym &&
          prev.r_offset + 4 == rel.r_offset && prev.r_addend == (big ? 2 : 0) &&
          (E::r32(first) >> 16) == 0x3c4c && (E::r32(second) >> 16) == 0x3842 &&
          t >= -0x80008000LL && t < 0x7fff8000LL &&
          strcmp(symtab->resolve_forwards(object->global_symbol(rel.r_sym))->name(), ".TOC.") ==
              0) {
        E::w32(first, 0x3c400000u | static_cast<uint32_t>(ha(toc)));
        E::w32(second, 0x38420000u | static_cast<uint32_t>(lo(toc)));
        continue;
      }
    }
    // The TOC rewrites: a load of an address from the TOC becomes its
    // computation from r2, and an addis of 0 a nop.
    if (size == 64 && toc_optimize && howto->value == VALUE_TOC_REL &&
        (rel.r_type == ppc::R_PPC64_TOC16_HA || is_toc_low_part_type(rel.r_type)) &&
        (!big || offset >= 2) && offset - (big ? 2 : 0) + 4 <= view_size) {
      unsigned char* at = place - (big ? 2 : 0);
      uint32_t insn = E::r32(at);
      if (rel.r_type == ppc::R_PPC64_TOC16_HA) {
        uint64_t target = v;
        if (is_addis_r2(insn) && toc_entry_target(context, toc_here, &target)) v = target;
        if (is_addis_r2(insn) && fits16(v)) {
          E::w32(at, 0x60000000u);
          continue;
        }
      } else {
        uint64_t target = v;
        bool replaced = rel.r_type == ppc::R_PPC64_TOC16_LO_DS && (insn >> 26) == 58 &&
                        (insn & 3) == 0 && toc_entry_target(context, toc_here, &target);
        if (replaced) {
          // ld rT, d(rA) becomes addi rT, rA, d.
          v = target;
          insn ^= 0xd0000000u;
          if (fits16(v)) insn = (insn & 0xffe0ffffu) | 0x00020000u;
          E::w32(at, insn);
          E::w16(place, static_cast<uint16_t>(lo(v)));
          continue;
        }
        if (is_toc_low_part_insn(insn, rel.r_type) && fits16(v)) {
          if ((insn >> 26) == 12)
            insn = (insn & 0x03e0ffffu) | 0x38020000u;
          else
            insn = (insn & 0xffe0ffffu) | 0x00020000u;
          E::w32(at, insn);
        }
      }
    }
    // The high-adjusted half of a DX field is checked as a signed number.
    const bool dx_overflow =
        howto->field == FIELD_DX16 &&
        !fits16(static_cast<uint64_t>(
            ((size == 32 ? static_cast<int32_t>(v) : static_cast<int64_t>(v)) + 0x8000) >> 16));
    v = value_part(v, howto->part);
    // The check of the value against its field.
    int64_t sv = size == 32 ? static_cast<int32_t>(v) : static_cast<int64_t>(v);
    bool overflow = dx_overflow;
    if (howto->check != CHECK_NONE) {
      unsigned bits = howto->field == FIELD_LI24   ? 26
                      : howto->field == FIELD_BD14 ? 16
                      : howto->field == FIELD_WORD32 ? 32
                                                      : 16;
      int64_t low = -(int64_t{1} << (bits - 1));
      int64_t high = (int64_t{1} << (bits - 1)) - 1;
      if (howto->check == CHECK_BITFIELD) high = (int64_t{1} << bits) - 1;
      overflow = sv < low || sv > high;
      if ((howto->field == FIELD_LI24 || howto->field == FIELD_BD14) && (v & 3) != 0)
        overflow = true;
    }
    // A DS-form field has no room for the low two bits, checked or not.
    if (howto->field == FIELD_HALF16_DS && (v & 3) != 0) overflow = true;
    if (overflow && howto->field == FIELD_LI24 && howto->value == VALUE_REL &&
        (owner != nullptr || save_restore_ != nullptr)) {
      // Beyond reach: through the long-branch stub of this output section.
      Branch_destination to;
      uint64_t stub = 0;
      if (branch_destination(symtab, object, rel.r_sym, rel.r_addend, true, &to))
        stub = long_branch_stub(object, context->data_shndx, to);
      if (stub == 0 && size == 64 && rel.r_sym >= local_count &&
          is_save_restore_call(symtab, Branch_site{object, context->data_shndx, rel.r_sym, 0}))
        stub = save_restore_copy(object, context->data_shndx, s + rel.r_addend);
      if (stub != 0) {
        v = stub - p;
        if constexpr (size == 32) v = static_cast<uint32_t>(v);
        sv = size == 32 ? static_cast<int32_t>(v) : static_cast<int64_t>(v);
        overflow = sv < -0x2000000 || sv > 0x1ffffff || (v & 3) != 0;
      }
    }
    // A branch to an undefined symbol is reported as undefined, not as out
    // of reach.
    if (overflow && is_call && rel.r_sym >= local_count &&
        symtab->resolve_forwards(object->global_symbol(rel.r_sym))->is_undefined())
      overflow = false;
    if (overflow) {
      error(_("relocation overflow in %s"), reloc_name(rel.r_type, size));
      continue;
    }
    switch (howto->field) {
      case FIELD_NONE: break;
      case FIELD_WORD32: E::w32(place, static_cast<uint32_t>(v)); break;
      case FIELD_WORD64: E::w64(place, v); break;
      case FIELD_HALF16: E::w16(place, static_cast<uint16_t>(v)); break;
      case FIELD_HALF16_DS:
        E::w16(place, static_cast<uint16_t>((E::r16(place) & 3) | (v & 0xfffc)));
        break;
      case FIELD_LI24:
        E::w32(place, (E::r32(place) & ~0x03fffffcu) | (static_cast<uint32_t>(v) & 0x03fffffcu));
        // After a call through the PLT the caller's TOC pointer comes back
        // from its save slot: the nop after the call becomes ld r2,24(r1)
        // (ELFv1: 40(r1)).
        // A call without that slot would come back with the callee's TOC
        // pointer; a tail call (no link) leaves it to its own caller.
        if (size == 64 && plt_call && (E::r32(place) & 1) != 0) {
          uint32_t next = offset + 8 <= view_size ? E::r32(place + 4) : 0;
          if (next == 0x60000000u || next == 0x4ffffb82u || next == 0x4def7b82u) {
            E::w32(place + 4, abiversion() >= 2 ? 0xe8410018u : 0xe8410028u);
          } else if (rel.r_sym < local_count) {
            error(_("call to %s lacks nop, can't restore toc; recompile with -fPIC"),
                  "a local IFUNC");
          } else if (strcmp(object->global_symbol(rel.r_sym)->name(), "__libc_start_main") != 0) {
            error(_("call to %s lacks nop, can't restore toc; recompile with -fPIC"),
                  object->global_symbol(rel.r_sym)->name());
          }
        }
        break;
      case FIELD_BD14:
        E::w32(place, (E::r32(place) & ~0xfffcu) | (static_cast<uint32_t>(v) & 0xfffcu));
        break;
      case FIELD_DX16: {
        // d0 in bits 6-15, d1 in bits 16-20, d2 in bit 0; whatever the
        // object left in them goes first.
        const uint32_t h = static_cast<uint32_t>(v);
        E::w32(place, (E::r32(place) & ~0x001fffc1u) | (h & 0xffc1u) | ((h << 15) & 0x001f0000u));
        break;
      }
    }
  }
}

namespace {
// The X-form instruction that adds the thread pointer (register tp) to
// an address, as the D-form one that takes the offset in its
// displacement instead; 0 when it has none.
uint32_t tls_xform_to_dform(uint32_t insn, unsigned tp) {
  unsigned ra = (insn >> 16) & 31, rb = (insn >> 11) & 31;
  uint32_t regs;
  if (rb == tp)
    regs = insn & 0x03ff0000u;
  else if (ra == tp)
    regs = (insn & 0x03e00000u) | (rb << 16);
  else
    return 0;
  unsigned xo = (insn >> 1) & 0x3ff;
  uint32_t d;
  if (xo == 266) {
    d = 0x38000000u;  // add: addi
  } else if ((xo & 31) == 23 && ((xo >> 5) <= 13 || ((xo >> 5) >= 16 && (xo >> 5) <= 23))) {
    d = 0x80000000u | ((insn << 20) & 0x7c000000u);  // lwzx ... stfdux
  } else if (xo == 21 || xo == 53 || xo == 149 || xo == 181) {
    d = 0xe8000000u;  // ldx, ldux, stdx, stdux
    if ((xo & 128) != 0) d += 0x10000000u;
    if ((xo & 32) != 0) d += 1;
  } else if (xo == 341) {
    d = 0xe8000002u;  // lwax: lwa
  } else {
    return 0;
  }
  return d | regs;
}
}  // namespace

// The TLS relocations of 64-bit code: the GOT entry the scan made, or the
// rewrite of the access to a cheaper model.  `insn` is the instruction of
// the relocation, at `address`.
template <int size, bool big>
void Target_powerpc<size, big>::relocate_tls(const Context* context, const elf::Rel& rel,
                                             unsigned char* insn, bool* call_removed) const {
  using E = elf::Endian<big>;
  Sized_relobj_file<size, big>* object = context->object;
  const bool local = rel.r_sym < object->local_symbol_count();
  Global_symbol* g = nullptr;
  uint64_t s;
  const bool marker = find_howto(rel.r_type, size)->field == FIELD_NONE;
  if (local) {
    const Local_symbol_value<size>& lv = object->local_symbol(rel.r_sym);
    if (!lv.is_tls_symbol() && !marker) return;  // reported by the scan
    s = lv.output_value(object, static_cast<Address>(rel.r_addend));
  } else {
    if (rel.r_sym >= object->symbol_count()) return;  // reported by the scan
    g = context->symtab->resolve_forwards(object->global_symbol(rel.r_sym));
    if (g->type() != elf::STT_TLS && !marker) return;
    s = symbol_output_value(g) + static_cast<uint64_t>(rel.r_addend);
  }
  const bool shared = parameters->options().shared();
  const bool fixed = local || g->value_known_at_link_time();
  const uint64_t tprel = s - 0x7000;
  const unsigned t = rel.r_type;
  // The half16 field of a whole-instruction relocation's new instruction.
  unsigned char* low_half = insn + (big ? 2 : 0);
  auto entry = [&](unsigned kind) -> uint64_t {
    bool has = local ? object->local_has_got_entry(rel.r_sym, kind, 0) : g->has_got_offset(kind);
    if (!has) fail("relocate_tls");
    unsigned off = local ? object->local_got_offset(rel.r_sym, kind, 0) : g->got_offset(kind);
    return got_address() + off - got_pointer();
  };
  // Writes the half16 of a relocation of this part.
  auto write_half = [&](uint64_t v, uint32_t type) {
    const Ppc_reloc_howto* h = find_howto(type, size);
    v = value_part(v, h->part);
    uint32_t word = E::r32(insn);
    if (h->field == FIELD_HALF16_DS)
      word = (word & ~0xfffcu) | (static_cast<uint32_t>(v) & 0xfffcu);
    else
      word = (word & ~0xffffu) | (static_cast<uint32_t>(v) & 0xffffu);
    E::w32(insn, word);
  };
  auto rewrite = [&](uint32_t word) { E::w32(insn, word); };
  const bool high = t == ppc::R_PPC64_GOT_TLSGD16_HI || t == ppc::R_PPC64_GOT_TLSGD16_HA ||
                    t == ppc::R_PPC64_GOT_TLSLD16_HI || t == ppc::R_PPC64_GOT_TLSLD16_HA ||
                    t == ppc::R_PPC64_GOT_TPREL16_HI || t == ppc::R_PPC64_GOT_TPREL16_HA;
  // The thread pointer: r13, or r2 in 32-bit code.
  const unsigned tp = size == 64 ? 13 : 2;
  // addis rT,tp,tprel@ha in place of the low part of a GOT access.
  auto to_local_exec = [&](uint64_t v) {
    rewrite((E::r32(insn) & 0x03e00000u) | 0x3c000000u | (tp << 16));
    write_half(v, ppc::R_PPC64_TPREL16_HA);
  };
  switch (t) {
    case ppc::R_PPC64_GOT_TLSGD16: case ppc::R_PPC64_GOT_TLSGD16_LO:
    case ppc::R_PPC64_GOT_TLSGD16_HI: case ppc::R_PPC64_GOT_TLSGD16_HA:
      if (shared) {
        write_half(entry(GOT_TLS_PAIR), t);
      } else if (fixed) {
        if (high)
          rewrite(0x60000000u);
        else
          to_local_exec(tprel);
      } else if (high) {
        write_half(entry(GOT_TLS_TPREL), t == ppc::R_PPC64_GOT_TLSGD16_HA
                                             ? ppc::R_PPC64_GOT_TPREL16_HA
                                             : ppc::R_PPC64_GOT_TPREL16_HI);
      } else {
        // addi rT,rA,x@got@tlsgd@l: ld (32-bit: lwz) rT,x@got@tprel@l(rA).
        rewrite((E::r32(insn) & 0x03ff0000u) | (size == 64 ? 0xe8000000u : 0x80000000u));
        write_half(entry(GOT_TLS_TPREL), t == ppc::R_PPC64_GOT_TLSGD16_LO
                                             ? ppc::R_PPC64_GOT_TPREL16_LO_DS
                                             : ppc::R_PPC64_GOT_TPREL16_DS);
      }
      return;
    case ppc::R_PPC64_GOT_TLSLD16: case ppc::R_PPC64_GOT_TLSLD16_LO:
    case ppc::R_PPC64_GOT_TLSLD16_HI: case ppc::R_PPC64_GOT_TLSLD16_HA:
      if (shared) {
        if (module_entry_offset_ == ~0u) fail("relocate_tls");
        write_half(got_address() + module_entry_offset_ - got_pointer(), t);
      } else if (high) {
        rewrite(0x60000000u);
      } else {
        to_local_exec(0);
      }
      return;
    case ppc::R_PPC64_GOT_TPREL16_DS: case ppc::R_PPC64_GOT_TPREL16_LO_DS:
    case ppc::R_PPC64_GOT_TPREL16_HI: case ppc::R_PPC64_GOT_TPREL16_HA:
      if (!shared && fixed) {
        if (high)
          rewrite(0x60000000u);
        else
          to_local_exec(tprel);
      } else {
        write_half(entry(GOT_TLS_TPREL), t);
      }
      return;
    case ppc::R_PPC64_GOT_DTPREL16_DS: case ppc::R_PPC64_GOT_DTPREL16_LO_DS:
    case ppc::R_PPC64_GOT_DTPREL16_HI: case ppc::R_PPC64_GOT_DTPREL16_HA:
      write_half(entry(GOT_TLS_DTPREL), t);
      return;
    case tlsgd_marker(size):
      if (shared) return;
      // The call: addi r3,r3,tprel@l, or add r3,r3,r13 after the load of
      // the TP-relative offset.
      if (fixed) {
        rewrite(0x38630000u);
        E::w16(low_half, static_cast<uint16_t>(lo(tprel)));
      } else {
        rewrite(0x7c630214u | (tp << 11));  // add r3,r3,tp
      }
      *call_removed = true;
      return;
    case tlsld_marker(size):
      if (shared) return;
      rewrite(0x38631000u);  // addi r3,r3,0x1000: the DTV pointer of the block
      *call_removed = true;
      return;
    case ppc::R_PPC64_TLS: {
      if (shared || !fixed) return;
      uint32_t word = E::r32(insn);
      uint32_t d = (word >> 26) == 31 ? tls_xform_to_dform(word, tp) : 0;
      if (d == 0) {
        std::string where = context->describe_location(rel.r_offset);
        link_error_at_location(where.c_str(), _("%s on an instruction it cannot rewrite"),
                               reloc_name(t, size));
        return;
      }
      rewrite(d);
      E::w16(low_half, static_cast<uint16_t>(lo(tprel)));
      return;
    }
    default: fail("relocate_tls");
  }
}

namespace {

template <int size, bool big>
class Target_selector_powerpc : public Target_selector {
 public:
  Target_selector_powerpc()
      : Target_selector(size == 64 ? elf::EM_PPC64 : elf::EM_PPC, size, big,
                        size == 64 ? (big ? "elf64-powerpc" : "elf64-powerpcle")
                                   : (big ? "elf32-powerpc" : "elf32-powerpcle"),
                        size == 64 ? (big ? "elf64ppc" : "elf64lppc")
                                   : (big ? "elf32ppc" : "elf32lppc")) {}

 protected:
  Target* do_create_target() override { return new Powerpc_target_maker(); }

 private:
  // Notes each object's declared ABI version as it is made.
  class Powerpc_target_maker : public Target_powerpc<size, big> {
   protected:
    Object* do_make_elf_object(const std::string& name, Input_file* input, int64_t offset,
                               const elf::Ehdr& ehdr) override {
      Object* object = Target::do_make_elf_object(name, input, offset, ehdr);
      if (object != nullptr && size == 64) this->note_abi_version(object, ehdr.e_flags & 3);
      return object;
    }
  };
};

// Tried last to first.
Target_selector_powerpc<32, true> target_selector_ppc32;
Target_selector_powerpc<32, false> target_selector_ppc32le;
Target_selector_powerpc<64, true> target_selector_ppc64;
Target_selector_powerpc<64, false> target_selector_ppc64le;

}  // namespace

template class Target_powerpc<32, false>;
template class Target_powerpc<32, true>;
template class Target_powerpc<64, false>;
template class Target_powerpc<64, true>;

}  // namespace vantor
