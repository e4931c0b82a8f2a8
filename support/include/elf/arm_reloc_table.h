// The facts of each ARM relocation code as one table, read from the rows of
// elf/relocs/arm.def: the property table (elf/arm_reloc_property.h), both
// linkers and the object-file layer's descriptors all read them from here.
#ifndef VELMOR_ELF_ARM_RELOC_TABLE_H
#define VELMOR_ELF_ARM_RELOC_TABLE_H

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace elf {

// The field of the place a final link writes (and reads a kept addend from).
enum class Arm_field : uint8_t {
  none,
  word,        // 32-bit word
  prel31,      // the low 31 bits of a word
  half,        // 16-bit halfword
  byte,
  arm_branch,  // B/BL/BLX imm24
  thm_branch,  // Thumb-2 BL/BLX/B.W
  thm_jump19,  // Thumb-2 B<c>.W
  thm_jump11,  // Thumb B
  thm_jump8,   // Thumb B<c>
  arm_mov,     // ARM MOVW/MOVT imm16
  thm_mov,     // Thumb-2 MOVW/MOVT imm16
  arm_ldr12,   // LDR/STR (immediate): U and imm12
};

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
  };
  enum Reference : uint8_t { REF_ABSOLUTE = 1, REF_RELATIVE = 2, REF_TLS = 4, REF_CALL = 8 };

  uint32_t code;
  const char* name;
  Category category;
  Class reloc_class;
  uint8_t flags;
  int8_t group;
  const char* operation;  // "" for none
  uint8_t reference;
  Arm_scan scan_local, scan_global;
  Arm_field field;
  Arm_howto howto;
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
                  NOFN = Arm_reloc_row::BRANCH_ONLY;
constexpr uint8_t A = Arm_reloc_row::REF_ABSOLUTE, R = Arm_reloc_row::REF_RELATIVE,
                  T = Arm_reloc_row::REF_TLS, C = Arm_reloc_row::REF_CALL;
constexpr Arm_scan NOP = Arm_scan::no_action, UNSUP = Arm_scan::unsupported,
                   WORD = Arm_scan::word_address, ABS = Arm_scan::absolute,
                   REL = Arm_scan::relative_data, BRANCH = Arm_scan::branch,
                   UNEXP = Arm_scan::unexpected, GOTORG = Arm_scan::got_origin,
                   GOT = Arm_scan::got_entry, TLS = Arm_scan::tls;
#define ARM_RELOC_S(local, global) local, global
constexpr bool PC = true, AB = false;
constexpr uint8_t DONT = 0, BITF = 1, SIGN = 2, UNS = 3;
constexpr Arm_howto H(uint8_t size, uint8_t bitsize, uint8_t rightshift, uint8_t bitpos,
                      bool pc_relative, uint8_t complain, uint32_t mask) {
  return {true, size, bitsize, rightshift, bitpos, pc_relative, complain, mask};
}
constexpr Arm_howto NOH = {};
using enum Arm_field;

inline constexpr Arm_reloc_row rows[] = {
#define ARM_RELOC(name_, code_, cat, cls, flags_, group_, operation_, reference_, scan_, field_, \
                  howto_)                                                                     \
  {code_,      #name_,     ARM_RELOC_CAT_##cat, ARM_RELOC_CLS_##cls, flags_, group_,           \
   operation_, reference_, ARM_RELOC_##scan_,   field_,              howto_},
#include "elf/relocs/arm.def"
#undef ARM_RELOC
};
#undef ARM_RELOC_S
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

// The bytes a field spans.
constexpr unsigned field_bytes(Arm_field f) {
  switch (f) {
    case Arm_field::none: return 0;
    case Arm_field::byte: return 1;
    case Arm_field::half: case Arm_field::thm_jump11: case Arm_field::thm_jump8: return 2;
    default: return 4;
  }
}
// A code a final link writes through its field has a descriptor of the
// field's size.
constexpr bool fields_match_descriptors() {
  for (const Arm_reloc_row& r : rows)
    if (r.field != Arm_field::none && (!r.howto.present || r.howto.size != field_bytes(r.field)))
      return false;
  return true;
}
static_assert(fields_match_descriptors(), "an ARM row whose field and descriptor differ in size");
}  // namespace arm_reloc_rows_detail

inline constexpr const auto& arm_reloc_rows = arm_reloc_rows_detail::rows;

// The row of a code, or null.
constexpr const Arm_reloc_row* arm_reloc_row(uint32_t code) {
  return code < 256 ? arm_reloc_rows_detail::index.by_code[code] : nullptr;
}

}  // namespace elf

#endif
