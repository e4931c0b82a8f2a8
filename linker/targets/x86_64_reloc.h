// What each x86-64 relocation code means to the linker, one row a code:
// the field it fills and its check, the reference it makes to its symbol,
// how the scan and the application treat it, its dynamic form, and what
// an incremental update asks of it.  The scans, the applier, the garbage
// collector's and ICF's look at a record, the discarded-symbol rule and
// the update hooks all read these rows; the GOT-load rewrites and the TLS
// model changes are code keyed by a row's class.
#ifndef VANTOR_TARGETS_X86_64_RELOC_H
#define VANTOR_TARGETS_X86_64_RELOC_H

#include <array>
#include <cstdint>

#include "elf/elf.h"
#include "incremental.h"

namespace vantor {

// What the scan does for a reference.
enum X86_64_scan : uint8_t {
  X86_64_SCAN_UNSUPPORTED,  // no code the linker takes from an object
  X86_64_SCAN_OUTPUT_ONLY,  // a code only linked output holds
  X86_64_SCAN_NONE,         // nothing to prepare
  X86_64_SCAN_ABS,          // absolute: a dynamic relocation or a copy for a symbol from elsewhere
  X86_64_SCAN_PCREL,        // PC-relative data: likewise
  X86_64_SCAN_PLT,          // a call: a PLT entry unless the symbol resolves here
  X86_64_SCAN_PLTOFF,       // a PLT entry's offset from the GOT: the call's entry, the GOT
  X86_64_SCAN_GOT_BASE,     // the GOT's address only
  X86_64_SCAN_GOT,          // a GOT word
  X86_64_SCAN_GOT_LOAD,     // a GOT word unless the instruction can reach the symbol itself
  X86_64_SCAN_TLS,          // by the row's TLS access
};

// What the field receives: S the symbol's value (its PLT entry where it
// has one), A the addend, P the place, GOT the GOT's origin
// (_GLOBAL_OFFSET_TABLE_) and G the offset of the symbol's word from it.
enum X86_64_value : uint8_t {
  X86_64_VALUE_ERROR,      // reported
  X86_64_VALUE_NONE,       // nothing is written
  X86_64_VALUE_S_A,        // S + A
  X86_64_VALUE_S_A_P,      // S + A - P
  X86_64_VALUE_BRANCH,     // S + A - P with x32's reach below 0 (an addend below 0 aims at S first)
  X86_64_VALUE_GOTPC32,    // GOT + A - P, as a branch's displacement with no addend
  X86_64_VALUE_GOTOFF,     // S + A - GOT
  X86_64_VALUE_GOTPC,      // GOT + A - P
  X86_64_VALUE_G_A,        // G + A
  X86_64_VALUE_GOT_PCREL,  // GOT + G + A - P
  X86_64_VALUE_PLTOFF,     // S + A - GOT
  X86_64_VALUE_TLS,        // by the row's TLS access and the model the link gives it
};

// The check of the value stored in `width` bytes.
enum X86_64_check : uint8_t {
  X86_64_CHECK_NONE,
  X86_64_CHECK_SIGNED,    // the value read as signed fits
  X86_64_CHECK_UNSIGNED,  // the value fits unsigned
  X86_64_CHECK_EITHER,    // fits signed or unsigned
};

// The dynamic relocation an absolute reference becomes when the loader
// must finish it.
enum X86_64_dynamic : uint8_t {
  X86_64_DYNAMIC_NONE,
  X86_64_DYNAMIC_RELATIVE,  // an address word: RELATIVE (IRELATIVE) for a symbol defined here
  X86_64_DYNAMIC_NON_PIC,   // its own code, which position-independent code should not need
};

// The TLS access a TLS row belongs to.
enum X86_64_tls : uint8_t {
  X86_64_TLS_NONE,
  X86_64_TLS_GD,         // general dynamic: the module and offset pair
  X86_64_TLS_DESC,       // a descriptor's address
  X86_64_TLS_DESC_CALL,  // the call through the descriptor
  X86_64_TLS_LD,         // local dynamic: the module's pair
  X86_64_TLS_DTPOFF,     // the offset in the module's block
  X86_64_TLS_IE,         // initial exec: the GOT word of the thread-pointer offset
  X86_64_TLS_LE,         // local exec: the thread-pointer offset
};

enum : uint8_t {
  X86_64_TAKES_ADDRESS = 1,   // may take a function's address (ICF keeps it unfolded)
  X86_64_GOT_WORD = 2,        // reaches its symbol through a GOT word: none for a discarded one
  X86_64_TLS_CALL = 4,        // may be the __tls_get_addr call of a rewritten TLS sequence
  X86_64_RELAX_BRANCH = 8,    // a call or jump through the GOT may become a direct one
};

struct X86_64_reloc_row {
  unsigned code;
  uint8_t width;  // the bytes the place must hold
  uint8_t refs;   // reference flags of Global_symbol (absolute 1, relative 2, TLS 4, call 8)
  X86_64_scan scan;
  X86_64_value value;
  X86_64_check check;
  X86_64_dynamic dynamic;
  X86_64_tls tls;
  uint8_t flags;
  Incremental_reloc_use update;
};

namespace x86_64_reloc_table {

using U = Incremental_reloc_use;
constexpr uint8_t ADDR = X86_64_TAKES_ADDRESS, GOTW = X86_64_GOT_WORD, CALL = X86_64_TLS_CALL;

#define X86_64_ROW(code, width, refs, scan, value, check, dynamic, tls, flags, update)        \
  X86_64_reloc_row {                                                                          \
    elf::R_X86_64_##code, width, refs, X86_64_SCAN_##scan, X86_64_VALUE_##value,              \
        X86_64_CHECK_##check, X86_64_DYNAMIC_##dynamic, X86_64_TLS_##tls, flags, U::update    \
  }
// The output-only codes are checked as a word's place before they are
// reported.
inline constexpr X86_64_reloc_row rows[] = {
    //         code  width refs scan       value      check     dynamic   tls  flags  update
    X86_64_ROW(NONE,     0, 0, NONE,       NONE,      NONE,     NONE,     NONE, 0, none),
    X86_64_ROW(64,       8, 1, ABS,        S_A,       NONE,     RELATIVE, NONE, ADDR, direct),
    X86_64_ROW(PC32,     4, 2, PCREL,      BRANCH,    SIGNED,   NON_PIC,  NONE, CALL, direct),
    X86_64_ROW(GOT32,    4, 1, GOT,        G_A,       NONE,     NONE,     NONE, ADDR | GOTW, unsupported),
    X86_64_ROW(PLT32,    4, 2 | 8, PLT,    BRANCH,    SIGNED,   NONE,     NONE, CALL, call),
    X86_64_ROW(COPY,     4, 0, OUTPUT_ONLY, ERROR,    NONE,     NONE,     NONE, 0, unsupported),
    X86_64_ROW(GLOB_DAT, 4, 0, OUTPUT_ONLY, ERROR,    NONE,     NONE,     NONE, 0, unsupported),
    X86_64_ROW(JUMP_SLOT, 4, 0, OUTPUT_ONLY, ERROR,   NONE,     NONE,     NONE, 0, unsupported),
    X86_64_ROW(RELATIVE, 4, 0, OUTPUT_ONLY, ERROR,    NONE,     NONE,     NONE, 0, unsupported),
    X86_64_ROW(GOTPCREL, 4, 1, GOT_LOAD,   GOT_PCREL, NONE,     NONE,     NONE, ADDR | GOTW | CALL, got),
    X86_64_ROW(32,       4, 1, ABS,        S_A,       UNSIGNED, NON_PIC,  NONE, ADDR, direct),
    X86_64_ROW(32S,      4, 1, ABS,        S_A,       SIGNED,   NON_PIC,  NONE, ADDR, direct),
    X86_64_ROW(16,       2, 1, ABS,        S_A,       EITHER,   NON_PIC,  NONE, ADDR, direct),
    X86_64_ROW(PC16,     2, 2, PCREL,      S_A_P,     SIGNED,   NON_PIC,  NONE, 0, direct),
    X86_64_ROW(8,        1, 1, ABS,        S_A,       EITHER,   NON_PIC,  NONE, ADDR, direct),
    X86_64_ROW(PC8,      1, 2, PCREL,      S_A_P,     SIGNED,   NON_PIC,  NONE, 0, direct),
    X86_64_ROW(DTPMOD64, 4, 0, OUTPUT_ONLY, ERROR,    NONE,     NONE,     NONE, 0, unsupported),
    X86_64_ROW(DTPOFF64, 8, 4, TLS,        TLS,       NONE,     NONE,     DTPOFF, 0, unsupported),
    X86_64_ROW(TPOFF64,  4, 0, OUTPUT_ONLY, ERROR,    NONE,     NONE,     NONE, 0, unsupported),
    X86_64_ROW(TLSGD,    4, 4, TLS,        TLS,       NONE,     NONE,     GD,   GOTW, unsupported),
    X86_64_ROW(TLSLD,    4, 4, TLS,        TLS,       NONE,     NONE,     LD,   GOTW, unsupported),
    X86_64_ROW(DTPOFF32, 4, 4, TLS,        TLS,       NONE,     NONE,     DTPOFF, 0, unsupported),
    X86_64_ROW(GOTTPOFF, 4, 4, TLS,        TLS,       NONE,     NONE,     IE,   GOTW, unsupported),
    X86_64_ROW(TPOFF32,  4, 4, TLS,        TLS,       NONE,     NONE,     LE,   0, unsupported),
    X86_64_ROW(PC64,     8, 2, PCREL,      S_A_P,     NONE,     NON_PIC,  NONE, 0, direct),
    X86_64_ROW(GOTOFF64, 8, 2, GOT_BASE,   GOTOFF,    NONE,     NONE,     NONE, ADDR, direct),
    X86_64_ROW(GOTPC32,  4, 2, GOT_BASE,   GOTPC32,   SIGNED,   NONE,     NONE, 0, direct),
    X86_64_ROW(GOT64,    8, 1, GOT,        G_A,       NONE,     NONE,     NONE, ADDR | GOTW, unsupported),
    X86_64_ROW(GOTPCREL64, 8, 1, GOT,      GOT_PCREL, NONE,     NONE,     NONE, GOTW, unsupported),
    X86_64_ROW(GOTPC64,  8, 2, GOT_BASE,   GOTPC,     NONE,     NONE,     NONE, 0, direct),
    X86_64_ROW(GOTPLT64, 8, 1, GOT,        G_A,       NONE,     NONE,     NONE, ADDR | GOTW, unsupported),
    X86_64_ROW(PLTOFF64, 8, 2 | 8, PLTOFF, PLTOFF,    NONE,     NONE,     NONE, 0, unsupported),
    X86_64_ROW(GOTPC32_TLSDESC, 4, 4, TLS, TLS,       NONE,     NONE,     DESC, GOTW, unsupported),
    X86_64_ROW(TLSDESC_CALL, 2, 4, TLS,    TLS,       NONE,     NONE,     DESC_CALL, 0, unsupported),
    X86_64_ROW(TLSDESC,  4, 0, OUTPUT_ONLY, ERROR,    NONE,     NONE,     NONE, 0, unsupported),
    X86_64_ROW(IRELATIVE, 4, 0, OUTPUT_ONLY, ERROR,   NONE,     NONE,     NONE, 0, unsupported),
    // The BND forms make no reference a symbol could need.
    X86_64_ROW(PC32_BND, 4, 0, PCREL,      BRANCH,    SIGNED,   NON_PIC,  NONE, CALL, unsupported),
    X86_64_ROW(PLT32_BND, 4, 0, PLT,       BRANCH,    SIGNED,   NONE,     NONE, CALL, unsupported),
    X86_64_ROW(GOTPCRELX, 4, 1, GOT_LOAD,  GOT_PCREL, NONE,     NONE,     NONE,
               ADDR | GOTW | CALL | X86_64_RELAX_BRANCH, got),
    X86_64_ROW(REX_GOTPCRELX, 4, 1, GOT_LOAD, GOT_PCREL, NONE,  NONE,     NONE, ADDR | GOTW, got),
    X86_64_ROW(ZOV_VTINHERIT, 0, 0, NONE,  NONE,      NONE,     NONE,     NONE, 0, unsupported),
    X86_64_ROW(ZOV_VTENTRY, 0, 0, NONE,    NONE,      NONE,     NONE,     NONE, 0, unsupported),
};
#undef X86_64_ROW

// Any other code: checked as a word's place, then reported.
inline constexpr X86_64_reloc_row unknown = {
    0, 4, 0, X86_64_SCAN_UNSUPPORTED, X86_64_VALUE_ERROR, X86_64_CHECK_NONE,
    X86_64_DYNAMIC_NONE, X86_64_TLS_NONE, 0, U::unsupported};

// Each code's row in `rows`, 0xff for none.
inline constexpr std::array<uint8_t, 256> index = [] {
  std::array<uint8_t, 256> t{};
  for (uint8_t& i : t) i = 0xff;
  for (unsigned i = 0; i < sizeof rows / sizeof rows[0]; ++i) t[rows[i].code] = static_cast<uint8_t>(i);
  return t;
}();

}  // namespace x86_64_reloc_table

inline const X86_64_reloc_row& x86_64_reloc_row(unsigned code) {
  using namespace x86_64_reloc_table;
  if (code >= index.size() || index[code] == 0xff) return unknown;
  return rows[index[code]];
}

}  // namespace vantor

#endif
