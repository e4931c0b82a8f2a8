// The AArch64 relocation property table.
#include "aarch64_reloc_property.h"

#include <cstdio>

#include "diagnostics.h"
#include "elf/elf.h"
#include "elf/reloc_names.h"
#include "vantor.h"

namespace vantor {

// Null until build_aarch64_reloc_property_table has run. The stub scan uses the pointer without a
// test, so the table must be built before relaxation.
const AArch64_reloc_property_table* aarch64_reloc_property_table = nullptr;

namespace {

using P = AArch64_reloc_property;

// Computed in 64 bits, since the limits below go up to 2 to the 48th, beyond a 32-bit int.
constexpr int64_t pow2(unsigned n) { return int64_t{1} << n; }

// The distinct value tests.
constexpr P::Check always{0, 0, 1};
// The values are the lower limit, the first value too large, and the alignment. This one takes
// -32768 to 65535, because a 16-bit data field may be meant as signed or unsigned.
constexpr P::Check s16u{-pow2(15), pow2(16), 1};
constexpr P::Check s32u{-pow2(31), pow2(32), 1};
constexpr P::Check u16{0, pow2(16), 1};
constexpr P::Check u32{0, pow2(32), 1};
constexpr P::Check u48{0, pow2(48), 1};
constexpr P::Check u12{0, pow2(12), 1};
constexpr P::Check u15{0, pow2(15), 1};
constexpr P::Check u24{0, pow2(24), 1};
// One bit wider than the 16-bit field it guards: the sign of a signed move is expressed by the
// choice of MOVN or MOVZ, not by a bit of the field.
constexpr P::Check s17{-pow2(16), pow2(16), 1};
constexpr P::Check s33{-pow2(32), pow2(32), 1};
constexpr P::Check s49{-pow2(48), pow2(48), 1};
constexpr P::Check s16{-pow2(15), pow2(15), 1};
// The 1 MiB reach of ADR and literal loads, the same range fix_errata tests before it turns an
// ADRP into an ADR.
constexpr P::Check s21{-pow2(20), pow2(20), 1};
// The 128 MiB reach of B and BL; a branch beyond it is what the long-branch stubs are for.
constexpr P::Check s28{-pow2(27), pow2(27), 1};
// Equal limits mean that no range is tested, here and in the next three; only the alignment
// counts. The field drops the low bits of the value, so an odd address for a 2-byte access could
// not be expressed.
constexpr P::Check even{0, 0, 2};
constexpr P::Check align4{0, 0, 4};
constexpr P::Check align8{0, 0, 8};
constexpr P::Check align16{0, 0, 16};

// The plain form of a property, kept as constant data and turned into objects by the table's
// constructor.
struct Row {
  unsigned code;
  P::Field_class field_class;
  // A row with false still gets its slot, so that an error message can name the relocation as
  // unimplemented and not as invalid.
  bool implemented;
  // REF_ bits joined by or. For a branch they say that the reference is relative and a call, which
  // the stub scan passes on when it asks whether the PLT should be used.
  int flags;
  P::Insn_kind kind;
  P::Check check;
  // Both ends are included: 27 and 2 for JUMP26 select 26 bits, leaving out the two that are zero
  // in any instruction address.
  uint8_t high, low;
};

// Short names that keep each row of the table on one line.
constexpr int ABS = P::REF_ABSOLUTE, REL = P::REF_RELATIVE, TLS = P::REF_TLS,
              CALL = P::REF_CALL;
constexpr P::Field_class NONE = P::FC_NONE, DATA = P::FC_DATA, INSN = P::FC_INSN,
                         BRANCH = P::FC_BRANCH;

// Field bits: v[high:low]; 63:0 is the value itself.
const Row rows[] = {
    {elf::R_AARCH64_NONE, NONE, true, 0, P::INSN_NONE, always, 63, 0},
    {elf::R_AARCH64_ABS64, DATA, true, ABS, P::INSN_NONE, always, 63, 0},
    {elf::R_AARCH64_ABS32, DATA, true, ABS, P::INSN_NONE, s32u, 63, 0},
    {elf::R_AARCH64_ABS16, DATA, true, ABS, P::INSN_NONE, s16u, 63, 0},
    {elf::R_AARCH64_PREL64, DATA, true, REL, P::INSN_NONE, always, 63, 0},
    {elf::R_AARCH64_PREL32, DATA, true, REL, P::INSN_NONE, s32u, 63, 0},
    {elf::R_AARCH64_PREL16, DATA, true, REL, P::INSN_NONE, s16u, 63, 0},
    {elf::R_AARCH64_MOVW_UABS_G0, INSN, true, ABS, P::INSN_MOVW, u16, 15, 0},
    {elf::R_AARCH64_MOVW_UABS_G0_NC, INSN, true, ABS, P::INSN_MOVW, always, 15, 0},
    {elf::R_AARCH64_MOVW_UABS_G1, INSN, true, ABS, P::INSN_MOVW, u32, 31, 16},
    {elf::R_AARCH64_MOVW_UABS_G1_NC, INSN, true, ABS, P::INSN_MOVW, always, 31, 16},
    {elf::R_AARCH64_MOVW_UABS_G2, INSN, true, ABS, P::INSN_MOVW, u48, 47, 32},
    {elf::R_AARCH64_MOVW_UABS_G2_NC, INSN, true, ABS, P::INSN_MOVW, always, 47, 32},
    {elf::R_AARCH64_MOVW_UABS_G3, INSN, true, ABS, P::INSN_MOVW, always, 63, 48},
    {elf::R_AARCH64_MOVW_SABS_G0, INSN, true, ABS, P::INSN_MOVW, s17, 15, 0},
    {elf::R_AARCH64_MOVW_SABS_G1, INSN, true, ABS, P::INSN_MOVW, s33, 31, 16},
    {elf::R_AARCH64_MOVW_SABS_G2, INSN, true, ABS, P::INSN_MOVW, s49, 47, 32},
    {elf::R_AARCH64_LD_PREL_LO19, INSN, true, REL, P::INSN_LDLIT, s21, 20, 2},
    {elf::R_AARCH64_ADR_PREL_LO21, INSN, true, REL, P::INSN_ADR, s21, 20, 0},
    {elf::R_AARCH64_ADR_PREL_PG_HI21, INSN, true, REL, P::INSN_ADRP, s33, 32, 12},
    {elf::R_AARCH64_ADR_PREL_PG_HI21_NC, INSN, true, REL, P::INSN_ADRP, always, 32, 12},
    {elf::R_AARCH64_ADD_ABS_LO12_NC, INSN, true, ABS, P::INSN_ADD, always, 11, 0},
    {elf::R_AARCH64_LDST8_ABS_LO12_NC, INSN, true, ABS, P::INSN_LDST, always, 11, 0},
    {elf::R_AARCH64_TSTBR14, BRANCH, false, ABS | CALL, P::INSN_TBZ, s16, 15, 2},
    {elf::R_AARCH64_CONDBR19, BRANCH, false, ABS | CALL, P::INSN_BCOND, s21, 20, 2},
    {elf::R_AARCH64_JUMP26, BRANCH, true, REL | CALL, P::INSN_B, s28, 27, 2},
    {elf::R_AARCH64_CALL26, BRANCH, true, REL | CALL, P::INSN_BL, s28, 27, 2},
    {elf::R_AARCH64_LDST16_ABS_LO12_NC, INSN, true, ABS, P::INSN_LDST, even, 11, 1},
    {elf::R_AARCH64_LDST32_ABS_LO12_NC, INSN, true, ABS, P::INSN_LDST, align4, 11, 2},
    {elf::R_AARCH64_LDST64_ABS_LO12_NC, INSN, true, ABS, P::INSN_LDST, align8, 11, 3},
    {elf::R_AARCH64_LDST128_ABS_LO12_NC, INSN, true, ABS, P::INSN_LDST, align16, 11, 4},
    {elf::R_AARCH64_ADR_GOT_PAGE, INSN, true, REL, P::INSN_ADRP, s33, 32, 12},
    {elf::R_AARCH64_LD64_GOT_LO12_NC, INSN, true, ABS, P::INSN_LDST, align8, 11, 3},
    {elf::R_AARCH64_LD64_GOTPAGE_LO15, INSN, true, REL, P::INSN_LDST, u15, 14, 3},
    {elf::R_AARCH64_TLSGD_ADR_PAGE21, INSN, true, TLS, P::INSN_ADRP, s33, 32, 12},
    {elf::R_AARCH64_TLSGD_ADD_LO12_NC, INSN, true, TLS, P::INSN_ADD, always, 11, 0},
    {elf::R_AARCH64_TLSLD_ADR_PAGE21, INSN, true, TLS, P::INSN_ADRP, s33, 32, 12},
    {elf::R_AARCH64_TLSLD_ADD_LO12_NC, INSN, true, TLS, P::INSN_ADD, always, 11, 0},
    {elf::R_AARCH64_TLSLD_MOVW_DTPREL_G1, INSN, true, TLS, P::INSN_MOVW, s33, 31, 16},
    {elf::R_AARCH64_TLSLD_MOVW_DTPREL_G0_NC, INSN, true, TLS, P::INSN_MOVW, always, 15, 0},
    {elf::R_AARCH64_TLSLD_ADD_DTPREL_HI12, INSN, true, TLS, P::INSN_ADD, u24, 23, 12},
    {elf::R_AARCH64_TLSLD_ADD_DTPREL_LO12_NC, INSN, true, TLS, P::INSN_ADD, always, 11, 0},
    {elf::R_AARCH64_TLSIE_MOVW_GOTTPREL_G1, INSN, false, TLS, P::INSN_MOVW, s33, 31, 16},
    {elf::R_AARCH64_TLSIE_MOVW_GOTTPREL_G0_NC, INSN, false, TLS, P::INSN_MOVW, always, 15, 0},
    {elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21, INSN, true, TLS, P::INSN_ADRP, s33, 32, 12},
    {elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC, INSN, true, TLS, P::INSN_LDST, align8, 11, 3},
    {elf::R_AARCH64_TLSIE_LD_GOTTPREL_PREL19, INSN, false, TLS, P::INSN_LDLIT, s21, 20, 2},
    {elf::R_AARCH64_TLSLE_MOVW_TPREL_G2, INSN, true, TLS, P::INSN_MOVW, s49, 47, 32},
    {elf::R_AARCH64_TLSLE_MOVW_TPREL_G1, INSN, true, TLS, P::INSN_MOVW, s33, 31, 16},
    {elf::R_AARCH64_TLSLE_MOVW_TPREL_G1_NC, INSN, true, TLS, P::INSN_MOVW, always, 31, 16},
    {elf::R_AARCH64_TLSLE_MOVW_TPREL_G0, INSN, true, TLS, P::INSN_MOVW, s17, 15, 0},
    {elf::R_AARCH64_TLSLE_MOVW_TPREL_G0_NC, INSN, true, TLS, P::INSN_MOVW, always, 15, 0},
    {elf::R_AARCH64_TLSLE_ADD_TPREL_HI12, INSN, true, TLS, P::INSN_ADD, u24, 23, 12},
    {elf::R_AARCH64_TLSLE_ADD_TPREL_LO12, INSN, true, TLS, P::INSN_ADD, u12, 11, 0},
    {elf::R_AARCH64_TLSLE_ADD_TPREL_LO12_NC, INSN, true, TLS, P::INSN_ADD, always, 11, 0},
    {elf::R_AARCH64_TLSDESC_ADR_PAGE21, INSN, true, TLS, P::INSN_ADRP, s33, 32, 12},
    {elf::R_AARCH64_TLSDESC_LD64_LO12, INSN, true, TLS, P::INSN_LDST, align8, 11, 3},
    {elf::R_AARCH64_TLSDESC_ADD_LO12, INSN, true, TLS, P::INSN_ADD, always, 11, 0},
    {elf::R_AARCH64_TLSDESC_CALL, BRANCH, true, TLS, P::INSN_BL, always, 63, 0},
};

}  // namespace

// Packs the two ranges of codes into one small array. Code 0 stays at slot 0, 257 to 313 go to
// slots 1 to 57, and 512 to 573 go to slots 128 to 189.
unsigned AArch64_reloc_property_table::code_to_array_index(unsigned code) {
  if (code == 0) return 0;
  // The error is reported but the function goes on and still returns a number, so callers have to
  // compare the result with slot_count before using it.
  if (!((code >= 257 && code <= 313) || (code >= 512 && code <= 573)))
    link_error(_("Invalid/unrecognized reloc reloc %d."), static_cast<int>(code));
  if ((code & 0x200) != 0) return code - 384;
  if ((code & 0x100) != 0) return code - 256;
  // Reached by a code with neither bit set, such as 100. The value is one past the last slot and
  // so marks the code as having none.
  return slot_count;
}

// Fills one slot per row; slots of codes without a row stay null.
AArch64_reloc_property_table::AArch64_reloc_property_table() {
  for (const Row& r : rows) {
    unsigned slot = code_to_array_index(r.code);
    // Catches a row whose code lies outside the array and a code that is listed twice, which would
    // otherwise replace the earlier property silently.
    vantor_assert(slot < slot_count && slots_[slot] == nullptr);
    const char* name = elf::find_reloc_name(elf::aarch64_reloc_names, r.code);
    slots_[slot] = new AArch64_reloc_property(r.code, name, r.field_class, r.implemented,
                                              r.flags, r.kind, r.check, r.high, r.low);
  }
}

// Returns null for a code that has no row. If the code is also outside both ranges, the lookup
// itself has already reported a link error, so this is not a silent way to probe for one.
const AArch64_reloc_property* AArch64_reloc_property_table::find_property(unsigned code) const {
  unsigned slot = code_to_array_index(code);
  return slot < slot_count ? slots_[slot] : nullptr;
}

// Makes the words that name a relocation in a message, and works for any code, known or not.
std::string AArch64_reloc_property_table::reloc_name_in_error_message(unsigned code) const {
  const AArch64_reloc_property* p = find_property(code);
  if (p == nullptr) {
    // The translated text may be longer than the English one; snprintf cuts it to the buffer.
    char buffer[64];
    snprintf(buffer, sizeof buffer, _("invalid reloc %u"), code);
    return buffer;
  }
  // The string is made from the prefix first, so that the name is appended to it and two character
  // pointers are not added.
  return std::string(p->is_implemented() ? _("reloc ") : _("unimplemented reloc ")) + p->name();
}

// Has to be called once, before anything looks up a property. A second call is reported as an
// internal error, since it would replace a table that others may already point into.
void build_aarch64_reloc_property_table() {
  if (aarch64_reloc_property_table != nullptr)
    report_internal_error(__FILE__, __LINE__, "do_select_as_default_target");
  aarch64_reloc_property_table = new AArch64_reloc_property_table;
}

}  // namespace vantor
