// ARM stubs: the instruction templates of every stub kind, the rule that
// picks a kind for a branch, the three stub classes, and the stub table
// that holds the stubs of one stub group after its owner section.
#ifndef VANTOR_TARGETS_ARM_STUBS_H
#define VANTOR_TARGETS_ARM_STUBS_H

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "output.h"

namespace vantor {

class Global_symbol;
class Relobj;
template <bool big>
class Arm_input_section;
template <bool big>
class Target_arm;
template <int size, bool big>
struct Relocation_context;

enum Stub_kind {
  stub_none = 0,
  stub_far_any = 1,
  stub_far_arm_to_thumb_v4t = 2,
  stub_far_thumb_only = 3,
  stub_far_thumb_to_thumb_v4t = 4,
  stub_far_thumb_to_arm_v4t = 5,
  stub_near_thumb_to_arm_v4t = 6,
  stub_far_any_to_arm_pic = 7,
  stub_far_any_to_thumb_pic = 8,
  stub_far_thumb_to_thumb_v4t_pic = 9,
  stub_far_arm_to_thumb_v4t_pic = 10,
  stub_far_thumb_to_arm_v4t_pic = 11,
  stub_far_thumb_only_pic = 12,
  stub_a8_bcond = 13,
  stub_a8_b = 14,
  stub_a8_bl = 15,
  stub_a8_blx = 16,
  stub_v4_bx = 17,
  stub_kind_count = 18,
};
constexpr bool is_reloc_stub_kind(int kind) { return kind >= stub_far_any && kind <= stub_far_thumb_only_pic; }
constexpr bool is_cortex_a8_stub_kind(int kind) { return kind >= stub_a8_bcond && kind <= stub_a8_blx; }

// One instruction of a template.  A 32-bit Thumb-2 instruction holds its
// first halfword in the high 16 bits.
struct Stub_insn {
  enum Kind : uint8_t {
    insn_thumb16 = 1,
    insn_thumb16_special = 2,
    insn_thumb32 = 3,
    insn_arm = 4,
    insn_data = 5,
  };
  uint32_t data;
  Kind kind;
  uint32_t r_type;
  int32_t addend;

  unsigned size() const;
  unsigned alignment() const;
};

class Stub_template {
 public:
  Stub_template(Stub_kind kind, const Stub_insn* insns, size_t count);

  Stub_kind kind() const { return kind_; }
  const Stub_insn* insns() const { return insns_; }
  size_t insn_count() const { return count_; }
  unsigned size() const { return size_; }
  unsigned alignment() const { return alignment_; }
  bool thumb_entry() const { return thumb_entry_; }
  // (instruction index, byte offset) of every relocated instruction.
  const std::vector<std::pair<size_t, unsigned>>& reloc_points() const { return reloc_points_; }

 private:
  Stub_kind kind_;
  const Stub_insn* insns_;
  size_t count_;
  unsigned size_ = 0;
  unsigned alignment_ = 1;
  bool thumb_entry_ = false;
  std::vector<std::pair<size_t, unsigned>> reloc_points_;
};

class Stub {
 public:
  explicit Stub(const Stub_template* stub_template) : template_(stub_template) {}
  virtual ~Stub() = default;
  Stub(const Stub&) = delete;
  Stub& operator=(const Stub&) = delete;

  const Stub_template* stub_template() const { return template_; }
  int64_t offset() const;
  void set_offset(int64_t offset) { offset_ = offset; }
  bool is_placed() const { return offset_ != -1; }

  // The destination of relocation point i.
  uint32_t reloc_target(size_t i) const { return do_reloc_target(i); }
  void write(unsigned char* view, uint64_t view_size, bool big_endian) const {
    do_write(view, view_size, big_endian);
  }
  uint16_t thumb16_special(size_t i) const { return do_thumb16_special(i); }

 protected:
  virtual uint32_t do_reloc_target(size_t i) const = 0;
  // Writes the template's instructions, data words as 0.
  virtual void do_write(unsigned char* view, uint64_t view_size, bool big_endian) const;
  virtual uint16_t do_thumb16_special(size_t i) const;

 private:
  const Stub_template* template_;
  int64_t offset_ = -1;
};

// The settings that decide stub kinds, from the options and the merged
// build attributes.
struct Arm_stub_settings {
  bool can_blx = true;
  bool has_thumb2 = true;
  bool thumb_only = false;
  bool pic = false;
};

class Reloc_stub : public Stub {
 public:
  // Stubs of a table are found by kind, symbol and addend.
  struct Key {
    Stub_kind kind;
    int32_t r_sym;  // -1 for a global symbol
    const void* symbol_or_object;
    int32_t addend;

    static Key for_global(Stub_kind kind, const Global_symbol* symbol, int32_t addend) {
      return Key{kind, -1, symbol, addend};
    }
    static Key for_local(Stub_kind kind, const Relobj* object, unsigned r_sym, int32_t addend);
    bool operator==(const Key& o) const {
      return kind == o.kind && r_sym == o.r_sym && symbol_or_object == o.symbol_or_object &&
             addend == o.addend;
    }
    size_t hash_value() const;
  };

  explicit Reloc_stub(const Stub_template* stub_template) : Stub(stub_template) {}

  uint32_t destination_address() const { return destination_; }
  void set_destination_address(uint32_t address) { destination_ = address; }

  // The last of the kept branches the stub was taken for, in the order of
  // a pass (by object, then branch): the one whose destination holds.
  static constexpr uint32_t no_kept_branch = 0xffffffffu;
  void note_kept_branch(uint32_t object, uint32_t branch) {
    if (last_object_ == no_kept_branch || object > last_object_ ||
        (object == last_object_ && branch > last_branch_)) {
      last_object_ = object;
      last_branch_ = branch;
    }
  }
  uint32_t last_kept_object() const { return last_object_; }
  uint32_t last_kept_branch() const { return last_branch_; }

  // The stub kind a branch needs, or stub_none.  `destination` has no
  // Thumb bit.
  static Stub_kind select_kind(unsigned r_type, uint32_t place, uint32_t destination,
                               bool thumb_destination, const Arm_stub_settings& settings);
  // By how much less than this the distance from place to destination may
  // change, either way, and still give the same kind (0: any move may
  // change it).
  static uint32_t kind_slack(unsigned r_type, uint32_t place, uint32_t destination,
                             bool thumb_destination, const Arm_stub_settings& settings);

 protected:
  uint32_t do_reloc_target(size_t i) const override;

 private:
  uint32_t destination_ = 0xffffffffu;
  uint32_t last_object_ = no_kept_branch;
  uint32_t last_branch_ = 0;
};

class Cortex_a8_stub : public Stub {
 public:
  Cortex_a8_stub(const Stub_template* stub_template, Relobj* object, unsigned shndx,
                 uint32_t source, uint32_t destination, uint32_t original_insn)
      : Stub(stub_template), object_(object), shndx_(shndx), source_(source | 1),
        destination_(destination), original_insn_(original_insn) {}

  Relobj* object() const { return object_; }
  unsigned shndx() const { return shndx_; }
  uint32_t source_address() const { return source_; }
  uint32_t destination_address() const { return destination_; }
  uint32_t original_insn() const { return original_insn_; }

 protected:
  uint32_t do_reloc_target(size_t i) const override;
  uint16_t do_thumb16_special(size_t i) const override;

 private:
  Relobj* object_;
  unsigned shndx_;
  uint32_t source_;
  uint32_t destination_;
  uint32_t original_insn_;
};

class Arm_v4bx_stub : public Stub {
 public:
  Arm_v4bx_stub(const Stub_template* stub_template, unsigned reg)
      : Stub(stub_template), reg_(reg) {}
  unsigned reg() const { return reg_; }

 protected:
  uint32_t do_reloc_target(size_t i) const override;
  void do_write(unsigned char* view, uint64_t view_size, bool big_endian) const override;

 private:
  unsigned reg_;
};

// The process-wide templates; every stub is made through it.
class Stub_catalog {
 public:
  static const Stub_catalog& instance();
  const Stub_template* stub_template(Stub_kind kind) const;

  Reloc_stub* make_reloc_stub(Stub_kind kind) const;
  Cortex_a8_stub* new_cortex_a8_stub(Stub_kind kind, Relobj* object, unsigned shndx,
                                     uint32_t source, uint32_t destination,
                                     uint32_t original_insn) const;
  Arm_v4bx_stub* make_arm_v4bx_stub(unsigned reg) const;

 private:
  Stub_catalog();
  std::vector<Stub_template> templates_;
};

// The stubs of one stub group, placed after its owner's contents:
// relocation stubs in creation order, then Cortex-A8 stubs by branch
// address, then the BX veneers by register.
template <bool big>
class Stub_table : public Output_section_data_build {
 public:
  // One entry per branch a Cortex-A8 stub replaces, by section.
  using Fixup_sections = std::set<std::pair<const Relobj*, unsigned>>;

  explicit Stub_table(Arm_input_section<big>* owner)
      : Output_section_data_build(1), owner_(owner) {}
  ~Stub_table() override;

  Arm_input_section<big>* owner_section() const { return owner_; }
  bool empty() const {
    return reloc_stubs_.empty() && cortex_a8_stubs_.empty() && v4bx_count_ == 0;
  }

  Reloc_stub* lookup_reloc_stub(const Reloc_stub::Key& key) const;
  // In the order their keys came.
  const std::vector<Reloc_stub*>& reloc_stubs() const { return reloc_stubs_; }
  void add_reloc_stub(Reloc_stub* stub, const Reloc_stub::Key& key);
  void insert_cortex_a8_stub(uint32_t address, Cortex_a8_stub* stub);
  Arm_v4bx_stub* v4bx_stub_for(unsigned reg) const {
    vantor_assert(reg < 15);
    return v4bx_stubs_[reg];
  }
  void add_arm_v4bx_stub(Arm_v4bx_stub* stub);
  void drop_cortex_a8_stubs();
  // Back to the empty table of the first pass.
  void remove_all_stubs();

  uint64_t reloc_stubs_size() const { return reloc_stubs_size_; }
  uint64_t last_pass_size() const { return last_pass_size_; }
  uint64_t last_pass_alignment() const { return last_pass_alignment_; }
  // End of a relaxation pass: true when the size or alignment changed.
  bool refresh_size_and_alignment();
  // The last pass: places the Cortex-A8 stubs and veneers; each section
  // that got a Cortex-A8 stub is added to `fixups`.
  void finalize_stubs(Fixup_sections* fixups);
  // The provisional size of the next pass.
  void reset_for_next_pass() {
    reset_address_and_file_offset();
    set_data_size(last_pass_size_);
  }

  // Relocates the stubs in `view`, which covers exactly the table at
  // `address`, through the target's branch and data relocations; the
  // context names the owner's object and section.
  void relocate_stubs(Target_arm<big>* target, const Relocation_context<32, big>* context,
                      Output_section* os, unsigned char* view, uint32_t address,
                      uint64_t view_size) const;
  // Writes the stubs at the table's place in the output.
  void do_write(Output_image_file* of) override;
  // The same into a view of the table's size.
  void write_view(unsigned char* view, uint64_t view_size) const;
  // Patches the branches of [address, address + size) to their Cortex-A8
  // stubs; `view` covers that range.
  void apply_cortex_a8_workaround_to_address_range(unsigned char* view, uint32_t address,
                                                   uint64_t size) const;
  const std::map<uint32_t, Cortex_a8_stub*>& cortex_a8_stubs() const { return cortex_a8_stubs_; }
  // Every stub, relocation stubs by offset first.
  std::vector<const Stub*> stubs_in_order() const;

  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, "** ARM stub table");
  }

 protected:
  uint64_t do_required_alignment() const override { return last_pass_alignment_; }

 private:
  template <typename F>
  void for_each_stub(F f) const;
  void relocate_stub(Target_arm<big>* target, const Relocation_context<32, big>* context,
                     Output_section* os, const Stub* stub, unsigned char* view, uint32_t address,
                     uint64_t view_size) const;

  // The slot of `key` in `reloc_stub_slots_`: its stub's, or the empty
  // one where it would go.
  size_t reloc_stub_slot(const Reloc_stub::Key& key) const;

  Arm_input_section<big>* owner_;
  // The relocation stubs in the order their keys came, with the keys, and
  // an open-addressed index of them: each slot holds a stub's place in
  // `reloc_stubs_` plus 1, or 0.
  std::vector<Reloc_stub*> reloc_stubs_;
  std::vector<Reloc_stub::Key> reloc_stub_keys_;
  std::vector<uint32_t> reloc_stub_slots_;
  uint64_t reloc_stubs_size_ = 0;
  uint64_t reloc_stubs_alignment_ = 1;
  std::map<uint32_t, Cortex_a8_stub*> cortex_a8_stubs_;
  Arm_v4bx_stub* v4bx_stubs_[15] = {};
  unsigned v4bx_count_ = 0;
  uint64_t last_pass_size_ = 0;
  uint64_t last_pass_alignment_ = 1;
};

// Rewrites a Thumb-2 branch at `place` (output address `branch_address`)
// to reach its Cortex-A8 stub at `stub_address`.
template <bool big>
void apply_cortex_a8_workaround(const Cortex_a8_stub* stub, uint32_t stub_address,
                                unsigned char* place, uint32_t branch_address);

}  // namespace vantor

#endif
