// What the toolchain knows about each ARM relocation code: its name,
// category, class, checks and the facts read off its operation (the ABI's
// relocation table).  The one home of these facts: the linkers and the
// object-file layer read them from here.
#ifndef VELMOR_ELF_ARM_RELOC_PROPERTY_H
#define VELMOR_ELF_ARM_RELOC_PROPERTY_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace elf {

class Arm_reloc_property {
 public:
  enum Reloc_category { CAT_STATIC = 1, CAT_DYNAMIC = 2, CAT_PRIVATE = 3, CAT_OBSOLETE = 4 };
  enum Reloc_class {
    CLS_NONE = 0,
    CLS_DATA = 1,
    CLS_ARM = 2,
    CLS_THUMB16 = 3,
    CLS_THUMB32 = 4,
    CLS_MISC = 5,
  };
  // What the operation subtracts at its outermost level.
  enum Subtracted_base {
    SUB_NONE = 0,
    SUB_B_OF_S = 1,
    SUB_DELTA_B_OF_S = 2,
    SUB_GOT_ORG = 3,
    SUB_P = 4,
    SUB_PA = 5,
    SUB_TLS = 6,
    SUB_TP = 7,
  };

  // The parse tree of an operation text in prefix form.
  class Operation_node {
   public:
    explicit Operation_node(std::string name) : is_leaf_(true), name_(std::move(name)) {}
    explicit Operation_node(std::vector<std::unique_ptr<Operation_node>> children)
        : is_leaf_(false), children_(std::move(children)) {}
    bool is_leaf() const { return is_leaf_; }
    const std::string& name() const;
    size_t number_of_children() const;
    const Operation_node* child(size_t i) const;
    // "(", a blank and each child's text, then " )"; a leaf's text is its token.
    std::string text() const;

   private:
    bool is_leaf_;
    std::string name_;
    std::vector<std::unique_ptr<Operation_node>> children_;
  };

  // field_size and field_alignment: the place's, 0 and 1 for none.
  Arm_reloc_property(unsigned code, const char* name, Reloc_category category, bool deprecated,
                     Reloc_class insn_class, const std::string& operation, bool implemented,
                     int group, bool overflow_checked, unsigned field_size,
                     unsigned field_alignment);

  static std::unique_ptr<Operation_node> make_tree(const std::string& operation);

  unsigned code() const { return code_; }
  const std::string& name() const { return name_; }
  Reloc_category category() const { return category_; }
  Reloc_class reloc_class() const { return insn_class_; }
  int group_index() const { return group_; }
  unsigned field_size() const { return field_size_; }
  unsigned field_alignment() const { return field_alignment_; }
  Subtracted_base subtracted_base() const { return subtracted_base_; }
  bool is_deprecated() const { return deprecated_; }
  bool is_implemented() const { return implemented_; }
  bool checks_overflow() const { return overflow_checked_; }
  bool uses_got_entry() const { return refers_to_got_entry_; }
  bool uses_plt_entry() const { return refers_to_plt_entry_; }
  bool uses_thumb_bit() const { return or_thumb_bit_; }
  bool uses_segment_base() const { return refers_to_segment_base_; }
  bool uses_addend() const { return adds_addend_; }
  bool uses_symbol() const { return refers_to_symbol_; }

 private:
  void derive_facts(const Operation_node* root);

  unsigned code_;
  std::string name_;
  Reloc_category category_;
  Reloc_class insn_class_;
  int group_;
  unsigned field_size_;
  unsigned field_alignment_;
  Subtracted_base subtracted_base_ = SUB_NONE;
  bool deprecated_;
  bool implemented_;
  bool overflow_checked_;
  bool refers_to_got_entry_ = false;
  bool refers_to_plt_entry_ = false;
  bool or_thumb_bit_ = false;
  bool refers_to_segment_base_ = false;
  bool adds_addend_ = false;
  bool refers_to_symbol_ = false;
};

// How a broken invariant of the table is reported; the default prints
// "internal error in FUNCTION, at FILE:LINE" and exits with status 1.
using Arm_reloc_fail_handler = void (*)(const char* file, int line, const char* function);
void set_arm_reloc_fail_handler(Arm_reloc_fail_handler handler);

// The table: 256 slots indexed by relocation code.
class Arm_reloc_properties {
 public:
  Arm_reloc_properties();
  // The slot's property, or null.
  const Arm_reloc_property* get_reloc_property(unsigned code) const;
  // The property of an implemented static code, or null (asked for every
  // relocation applied).
  const Arm_reloc_property* get_implemented_static_reloc_property(unsigned code) const {
    if (code > 255) fail_code("get_implemented_static_reloc_property");
    return implemented_static_[code];
  }
  [[noreturn]] static void fail_code(const char* function);

 private:

  std::unique_ptr<Arm_reloc_property> table_[256];
  const Arm_reloc_property* implemented_static_[256] = {};
};

// The one table of the process, made at the first call.
const Arm_reloc_properties& arm_reloc_property_table();

}  // namespace elf

#endif
