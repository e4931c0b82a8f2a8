// The AArch64 relocation properties: one record per relocation code the
// back end knows, with its reference flags, the instruction field it fills
// and the range test and bit extraction of its value.
#ifndef VANTOR_TARGETS_AARCH64_RELOC_PROPERTY_H
#define VANTOR_TARGETS_AARCH64_RELOC_PROPERTY_H

#include <cstdint>
#include <string>

namespace vantor {

class AArch64_reloc_property {
 public:
  enum Reloc_kind { RK_STATIC = 1, RK_DYNAMIC = 2 };
  enum Field_class { FC_NONE = 0, FC_DATA = 1, FC_INSN = 2, FC_BRANCH = 3 };
  enum Reference_flags { REF_ABSOLUTE = 1, REF_RELATIVE = 2, REF_TLS = 4, REF_CALL = 8 };
  enum Insn_kind {
    INSN_NONE, INSN_MOVW, INSN_LDLIT, INSN_ADR, INSN_ADRP, INSN_ADD,
    INSN_LDST, INSN_TBZ, INSN_BCOND, INSN_B, INSN_BL,
  };
  // The value test: `low <= v < high` read as signed (both 0: always),
  // then v a multiple of `align`.
  struct Check {
    int64_t low, high;
    uint8_t align;
  };

  AArch64_reloc_property(unsigned code, const char* name, Field_class field_class,
                         bool implemented, int reference_flags, Insn_kind insn_kind, Check check,
                         uint8_t field_high, uint8_t field_low)
      : code_(code), name_(name), field_class_(field_class), implemented_(implemented),
        reference_flags_(reference_flags), insn_kind_(insn_kind), check_(check),
        field_high_(field_high), field_low_(field_low) {}

  unsigned code() const { return code_; }
  const std::string& name() const { return name_; }
  Reloc_kind kind() const { return RK_STATIC; }
  Field_class field_class() const { return field_class_; }
  bool is_implemented() const { return implemented_; }
  int reference_flags() const { return reference_flags_; }
  Insn_kind insn_kind() const { return insn_kind_; }

  bool overflow_ok(int64_t v) const {
    if ((check_.low != 0 || check_.high != 0) && (v < check_.low || v >= check_.high))
      return false;
    return check_.align <= 1 || (static_cast<uint64_t>(v) & (check_.align - 1)) == 0;
  }
  uint64_t field_bits(int64_t v) const {
    uint64_t u = static_cast<uint64_t>(v);
    if (field_high_ == 63 && field_low_ == 0) return u;
    unsigned width = field_high_ - field_low_ + 1;
    return (u >> field_low_) & ((uint64_t{1} << width) - 1);
  }

 private:
  unsigned code_;
  std::string name_;
  Field_class field_class_;
  bool implemented_;
  int reference_flags_;
  Insn_kind insn_kind_;
  Check check_;
  uint8_t field_high_, field_low_;
};

class AArch64_reloc_property_table {
 public:
  AArch64_reloc_property_table();
  // The slot of a code; reports codes outside the known ranges.
  static unsigned code_to_array_index(unsigned code);
  const AArch64_reloc_property* find_property(unsigned code) const;
  // "reloc NAME", "unimplemented reloc NAME" or "invalid reloc N".
  std::string reloc_name_in_error_message(unsigned code) const;

  static constexpr unsigned slot_count = 300;

 private:
  const AArch64_reloc_property* slots_[slot_count] = {};
};

// Built once, when an AArch64 target becomes the link's target.
extern const AArch64_reloc_property_table* aarch64_reloc_property_table;
void build_aarch64_reloc_property_table();

}  // namespace vantor

#endif
