// The facts of each ARM relocation code as one table, read from the rows of
// elf/relocs/arm.def: the property table (elf/arm_reloc_property.h), both
// linkers and the object-file layer's descriptors all read them from here.
#ifndef VELMOR_ELF_ARM_RELOC_TABLE_H
#define VELMOR_ELF_ARM_RELOC_TABLE_H

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace elf {

// The field of the place: what a final link writes and reads a kept addend
// from (elf/arm_reloc_fields.h encodes them), which also gives the place's
// size and alignment.
enum class Arm_field : uint8_t {
  none,
  // Data, at any address.
  word,          // 32-bit word
  aligned_word,  // a word the loader writes (dynamic relocations)
  prel31,        // the low 31 bits of a word
  half,          // 16-bit halfword
  byte,
  // ARM instructions.
  arm_insn,    // an instruction its own code rewrites (BX Rm), or none does
  arm_branch,  // B/BL/BLX imm24
  arm_mov,     // MOVW imm16: X[15:0]
  arm_movt,    // MOVT imm16: X[31:16]
  arm_abs12,   // bits 0-11, unsigned
  arm_ldr12,   // LDR/STR (immediate): U and imm12
  alu_group,   // ADD/SUB rotated immediate of a group relocation
  ldr_group,   // LDR/STR U and imm12 of a group relocation
  ldrs_group,  // LDRD/LDRH/LDRSB U and imm4:imm4
  ldc_group,   // LDC/STC U and imm8 words
  // 16-bit Thumb instructions.
  thm16_insn,  // rewritten by no link
  thm_abs5,    // LDR (immediate) imm5, bits 6-10
  thm_pc8,     // LDR (literal) imm8 words, of the magnitude
  thm_jump6,   // CBZ/CBNZ i:imm5
  thm_jump8,   // B<c>
  thm_jump11,  // B
  // 32-bit Thumb instructions (two halfwords, the first the upper).
  thm_insn,    // rewritten by no link
  thm_branch,  // BL/BLX/B.W
  thm_jump19,  // B<c>.W
  thm_mov,     // MOVW imm16: X[15:0]
  thm_movt,    // MOVT imm16: X[31:16]
  thm_pc12,    // LDR (literal) U and imm12
  thm_alu12,   // ADDW/SUBW i:imm3:imm8 of the magnitude, the form from the sign
};

// The operation, as the class of its application.
enum class Arm_apply : uint8_t {
  noop,
  s_a,            // S + A
  s_a_t,          // (S + A) | T
  s_a_p,          // S + A - P
  s_a_t_p,        // ((S + A) | T) - P
  s_a_pa,         // S + A - Pa
  s_a_t_pa,       // ((S + A) | T) - Pa
  s_a_bs,         // S + A - B(S)
  s_a_t_bs,       // ((S + A) | T) - B(S)
  s_a_got_org,    // S + A - GOT_ORG
  s_a_t_got_org,  // ((S + A) | T) - GOT_ORG
  s_a_tls,        // S + A - TLS
  s_a_tp,         // S + A - tp
  bs_a,           // B(S) + A
  bs_a_p,         // B(S) + A - P
  delta_bs_a,     // DELTA_B(S) + A
  got_a,          // GOT(S) + A
  got_a_p,        // GOT(S) + A - P
  got_a_got_org,  // GOT(S) + A - GOT_ORG
  plt_a,          // PLT(S) + A
  module_s,       // Module(S)
};

// The operation of each class in prefix form ("" for none), which the
// property table reads for the facts its shape gives.
inline constexpr const char* arm_apply_operations[] = {
    "",
    "( + S A )",
    "( | ( + S A ) T )",
    "( - ( + S A ) P )",
    "( - ( | ( + S A ) T ) P )",
    "( - ( + S A ) Pa )",
    "( - ( | ( + S A ) T ) Pa )",
    "( - ( + S A ) ( B S ) )",
    "( - ( | ( + S A ) T ) ( B S ) )",
    "( - ( + S A ) GOT_ORG )",
    "( - ( | ( + S A ) T ) GOT_ORG )",
    "( - ( + S A ) TLS )",
    "( - ( + S A ) tp )",
    "( + ( B S ) A )",
    "( - ( + ( B S ) A ) P )",
    "( + ( DELTA_B S ) A )",
    "( + ( GOT S ) A )",
    "( - ( + ( GOT S ) A ) P )",
    "( - ( + ( GOT S ) A ) GOT_ORG )",
    "( + ( PLT S ) A )",
    "( Module S )",
};
static_assert(std::size(arm_apply_operations) == size_t(Arm_apply::module_s) + 1,
              "an operation text for each class");

// When a final link reports the value X as too large for the field (the
// field gives its width and the largest value it holds).
enum class Arm_check : uint8_t {
  none,
  signed_fit,     // X does not fit signed
  either_fit,     // X fits neither signed nor unsigned
  unsigned_fit,   // X is negative or above the largest
  magnitude_fit,  // |X| is above the largest
  group_residual, // the chunks of a group relocation leave a residual
};

// The bytes a field spans and their alignment.
constexpr unsigned arm_field_bytes(Arm_field f) {
  switch (f) {
    case Arm_field::none: return 0;
    case Arm_field::byte: return 1;
    case Arm_field::half: case Arm_field::thm16_insn: case Arm_field::thm_abs5:
    case Arm_field::thm_pc8: case Arm_field::thm_jump6: case Arm_field::thm_jump8:
    case Arm_field::thm_jump11:
      return 2;
    default: return 4;
  }
}
constexpr unsigned arm_field_alignment(Arm_field f) {
  switch (f) {
    case Arm_field::none: case Arm_field::word: case Arm_field::prel31: case Arm_field::half:
    case Arm_field::byte:
      return 1;
    case Arm_field::aligned_word: case Arm_field::arm_insn: case Arm_field::arm_branch:
    case Arm_field::arm_mov: case Arm_field::arm_movt: case Arm_field::arm_abs12:
    case Arm_field::arm_ldr12: case Arm_field::alu_group: case Arm_field::ldr_group:
    case Arm_field::ldrs_group: case Arm_field::ldc_group:
      return 4;
    default: return 2;  // Thumb
  }
}

// What scanning a relocation does for its symbol.
enum class Arm_scan : uint8_t {
  no_action,
  unsupported,
  word_address,
  absolute,
  relative_data,
  branch,
  unexpected,
  got_origin,
  got_entry,
  tls,
};

// What the object layer's link makes for a relocation on the dynamic side
// (a PLT or GOT entry, a dynamic relocation); `option` where the link's
// options decide (R_ARM_TARGET1, R_ARM_TARGET2).
enum class Arm_dyn_scan : uint8_t {
  other, call, got, abs32, absmov, pcrel, tls_gd, tls_ldm, tls_ie, tls_ldo, got_base, tls_desc,
  tls_call, option,
};

// The object-file layer's descriptor of a code; `present` false for none.
struct Arm_howto {
  bool present;
  uint8_t size, bitsize, rightshift, bitpos;
  bool pc_relative;
  uint8_t complain;  // 0 don't, 1 bitfield, 2 signed, 3 unsigned
  uint32_t mask;
};

struct Arm_reloc_row {
  // Category and class numbers as Arm_reloc_property counts them; category
  // 0 for a code the ABI's table does not describe.
  enum Category : uint8_t { CAT_NONE, CAT_STATIC, CAT_DYNAMIC, CAT_PRIVATE, CAT_OBSOLETE };
  enum Class : uint8_t { CLS_NONE, CLS_DATA, CLS_ARM, CLS_THUMB16, CLS_THUMB32, CLS_MISC };
  enum Flag : uint8_t {
    DEPRECATED = 1,
    UNIMPLEMENTED = 2,
    OVERFLOW_CHECKED = 4,
    DYNAMIC_FORM = 8,  // may stand as a dynamic relocation of any output
    BRANCH_ONLY = 16,  // never takes a function's address
    OBJECT_LINK = 32,  // the object layer's link writes it through its field
    STUB_BRANCH = 64,  // a branch jex.vantor may route through a stub
  };
  enum Reference : uint8_t { REF_ABSOLUTE = 1, REF_RELATIVE = 2, REF_TLS = 4, REF_CALL = 8 };

  uint32_t code;
  const char* name;
  Category category;
  Class reloc_class;
  uint8_t flags;
  int8_t group;
  Arm_apply apply;
  uint8_t reference;
  Arm_scan scan_local, scan_global;
  Arm_dyn_scan dyn_scan;
  Arm_field field;
  Arm_check check;
  Arm_howto howto;

  const char* operation() const { return arm_apply_operations[static_cast<size_t>(apply)]; }
};

namespace arm_reloc_rows_detail {
// The words the rows are written in.
#define ARM_RELOC_CAT_NONE Arm_reloc_row::CAT_NONE
#define ARM_RELOC_CAT_STATIC Arm_reloc_row::CAT_STATIC
#define ARM_RELOC_CAT_DYNAMIC Arm_reloc_row::CAT_DYNAMIC
#define ARM_RELOC_CAT_PRIVATE Arm_reloc_row::CAT_PRIVATE
#define ARM_RELOC_CAT_OBSOLETE Arm_reloc_row::CAT_OBSOLETE
#define ARM_RELOC_CLS_NONE Arm_reloc_row::CLS_NONE
#define ARM_RELOC_CLS_DATA Arm_reloc_row::CLS_DATA
#define ARM_RELOC_CLS_ARM Arm_reloc_row::CLS_ARM
#define ARM_RELOC_CLS_THUMB16 Arm_reloc_row::CLS_THUMB16
#define ARM_RELOC_CLS_THUMB32 Arm_reloc_row::CLS_THUMB32
#define ARM_RELOC_CLS_MISC Arm_reloc_row::CLS_MISC
constexpr uint8_t DEP = Arm_reloc_row::DEPRECATED, UNIMPL = Arm_reloc_row::UNIMPLEMENTED,
                  CHK = Arm_reloc_row::OVERFLOW_CHECKED, DYN = Arm_reloc_row::DYNAMIC_FORM,
                  NOFN = Arm_reloc_row::BRANCH_ONLY, OBJ = Arm_reloc_row::OBJECT_LINK,
                  STUB = Arm_reloc_row::STUB_BRANCH;
constexpr uint8_t A = Arm_reloc_row::REF_ABSOLUTE, R = Arm_reloc_row::REF_RELATIVE,
                  T = Arm_reloc_row::REF_TLS, C = Arm_reloc_row::REF_CALL;
constexpr Arm_scan NOP = Arm_scan::no_action, UNSUP = Arm_scan::unsupported,
                   WORD = Arm_scan::word_address, ABS = Arm_scan::absolute,
                   REL = Arm_scan::relative_data, BRANCH = Arm_scan::branch,
                   UNEXP = Arm_scan::unexpected, GOTORG = Arm_scan::got_origin,
                   GOT = Arm_scan::got_entry, TLS = Arm_scan::tls;
#define ARM_RELOC_S(local, global) local, global
#define ARM_RELOC_D(kind) Arm_dyn_scan::kind
constexpr Arm_apply NOOP = Arm_apply::noop, SA = Arm_apply::s_a, SA_T = Arm_apply::s_a_t,
                    SA_P = Arm_apply::s_a_p, SA_T_P = Arm_apply::s_a_t_p, SA_PA = Arm_apply::s_a_pa,
                    SA_T_PA = Arm_apply::s_a_t_pa, SA_BS = Arm_apply::s_a_bs,
                    SA_T_BS = Arm_apply::s_a_t_bs, SA_GOTORG = Arm_apply::s_a_got_org,
                    SA_T_GOTORG = Arm_apply::s_a_t_got_org, SA_TLS = Arm_apply::s_a_tls,
                    SA_TP = Arm_apply::s_a_tp, BS_A = Arm_apply::bs_a, BS_A_P = Arm_apply::bs_a_p,
                    DELTAB_A = Arm_apply::delta_bs_a, GOT_A = Arm_apply::got_a,
                    GOT_A_P = Arm_apply::got_a_p, GOT_A_GOTORG = Arm_apply::got_a_got_org,
                    PLT_A = Arm_apply::plt_a, MODULE_S = Arm_apply::module_s;
constexpr Arm_check NOCHK = Arm_check::none, FITS_S = Arm_check::signed_fit,
                    FITS_SU = Arm_check::either_fit, FITS_U = Arm_check::unsigned_fit,
                    FITS_MAG = Arm_check::magnitude_fit, FITS_GRP = Arm_check::group_residual;
constexpr bool PC = true, AB = false;
constexpr uint8_t DONT = 0, BITF = 1, SIGN = 2, UNS = 3;
constexpr Arm_howto H(uint8_t size, uint8_t bitsize, uint8_t rightshift, uint8_t bitpos,
                      bool pc_relative, uint8_t complain, uint32_t mask) {
  return {true, size, bitsize, rightshift, bitpos, pc_relative, complain, mask};
}
constexpr Arm_howto NOH = {};
using enum Arm_field;

inline constexpr Arm_reloc_row rows[] = {
#define ARM_RELOC(name_, code_, cat, cls, flags_, group_, apply_, reference_, scan_, dscan_,    \
                  field_, check_, howto_)                                                      \
  {code_,  #name_,     ARM_RELOC_CAT_##cat, ARM_RELOC_CLS_##cls, flags_, group_,               \
   apply_, reference_, ARM_RELOC_##scan_,   ARM_RELOC_##dscan_,  field_, check_, howto_},
#include "elf/relocs/arm.def"
#undef ARM_RELOC
};
#undef ARM_RELOC_S
#undef ARM_RELOC_D
#undef ARM_RELOC_CAT_NONE
#undef ARM_RELOC_CAT_STATIC
#undef ARM_RELOC_CAT_DYNAMIC
#undef ARM_RELOC_CAT_PRIVATE
#undef ARM_RELOC_CAT_OBSOLETE
#undef ARM_RELOC_CLS_NONE
#undef ARM_RELOC_CLS_DATA
#undef ARM_RELOC_CLS_ARM
#undef ARM_RELOC_CLS_THUMB16
#undef ARM_RELOC_CLS_THUMB32
#undef ARM_RELOC_CLS_MISC

// The rows by code, null where no row is.
struct Index {
  const Arm_reloc_row* by_code[256] = {};
  constexpr Index() {
    for (const Arm_reloc_row& r : rows) by_code[r.code] = &r;
  }
};
inline constexpr Index index{};

constexpr bool rising() {
  for (size_t i = 1; i < std::size(rows); ++i)
    if (rows[i].code <= rows[i - 1].code || rows[i].code > 255) return false;
  return true;
}
static_assert(rising(), "ARM relocation rows out of code order");

// A code of the ABI's static table that a final link writes through its
// field has a descriptor of the field's size, where the descriptor gives one.
constexpr bool fields_match_descriptors() {
  for (const Arm_reloc_row& r : rows)
    if (r.category == Arm_reloc_row::CAT_STATIC && r.field != Arm_field::none &&
        (!r.howto.present || (r.howto.size != 0 && r.howto.size != arm_field_bytes(r.field))))
      return false;
  return true;
}
static_assert(fields_match_descriptors(), "an ARM row whose field and descriptor differ in size");

// A branch a stub may stand in for is a call of the dynamic side that the
// linkers implement, and has an ARM or Thumb branch field (which gives its
// PC bias and its addend).
constexpr bool stub_branches_are_branches() {
  for (const Arm_reloc_row& r : rows)
    if ((r.flags & Arm_reloc_row::STUB_BRANCH) != 0 &&
        ((r.flags & Arm_reloc_row::UNIMPLEMENTED) != 0 || r.dyn_scan != Arm_dyn_scan::call ||
         (r.field != Arm_field::arm_branch && r.field != Arm_field::thm_branch &&
          r.field != Arm_field::thm_jump19)))
      return false;
  return true;
}
static_assert(stub_branches_are_branches(), "an ARM stub branch row without a branch field");
}  // namespace arm_reloc_rows_detail

inline constexpr const auto& arm_reloc_rows = arm_reloc_rows_detail::rows;

// The row of a code, or null.
constexpr const Arm_reloc_row* arm_reloc_row(uint32_t code) {
  return code < 256 ? arm_reloc_rows_detail::index.by_code[code] : nullptr;
}

}  // namespace elf

#endif
