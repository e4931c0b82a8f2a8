// The rules that merge ARM build attributes ("aeabi" and "zov" vendor sets)
// of the inputs into the output's, with their diagnostics.  The one home of
// these rules: both linkers and the object-file layer copy their own
// attribute stores into an Arm_attr_set, merge, and copy the result back.
#ifndef VELMOR_ELF_ARM_ATTR_MERGE_H
#define VELMOR_ELF_ARM_ATTR_MERGE_H

#include <map>
#include <string>

namespace elf {

struct Arm_attr_value {
  enum { INT_VAL = 1, STR_VAL = 2, NO_DEFAULT = 4 };
  int type = 0;  // INT_VAL, STR_VAL, NO_DEFAULT bits; 0 not present
  unsigned i = 0;
  std::string s;

  bool has_value() const { return i != 0 || !s.empty(); }
  bool same_as(const Arm_attr_value& o) const { return i == o.i && s == o.s; }
};

struct Arm_attr_vendor {
  static constexpr int fixed_tags = 71;
  Arm_attr_value fixed[fixed_tags];
  std::map<int, Arm_attr_value> other;  // tags from fixed_tags up

  Arm_attr_value& at(int tag) { return tag < fixed_tags ? fixed[tag] : other[tag]; }
  const Arm_attr_value* find(int tag) const;
};

struct Arm_attr_set {
  enum { PROCESSOR = 0, GENERIC = 1 };
  Arm_attr_vendor vendor[2];
};

// Where the merge's messages go, and the options that quiet them.
struct Arm_attr_merge_env {
  void (*error)(void* context, const std::string& text);
  void (*warning)(void* context, const std::string& text);
  void* context = nullptr;
  bool warn_mismatch = true;
  bool enum_size_warning = true;
  bool wchar_size_warning = true;
};

// The first input's set, as the output takes it (the legacy
// Tag_MPextension_use moves to the current tag).
void arm_attr_take_first(const char* name, Arm_attr_set* out, const Arm_attr_merge_env& env);
// Merges one later input's set into the output's.
void arm_attr_merge(const char* name, const Arm_attr_set& in, Arm_attr_set* out,
                    const Arm_attr_merge_env& env);

// Combines two Tag_CPU_arch values with their secondary compatible
// architectures (0 for none): the merged value, *secondary set; -1 is an
// incompatible pair (reported through env).
int arm_attr_combine_cpu_arch(const char* name, int out_arch, int out_secondary, int in_arch,
                              int in_secondary, int* secondary, const Arm_attr_merge_env& env);
int arm_attr_secondary_compatible_arch(const Arm_attr_vendor& attrs);
void arm_attr_set_secondary_compatible_arch(Arm_attr_vendor* attrs, int arch);
std::string arm_attr_cpu_arch_name(unsigned arch);
std::string arm_attr_enum_size_name(unsigned value);
bool arm_attr_division_allowed(unsigned arch, unsigned profile);
bool arm_attr_thumb_only(unsigned arch, unsigned profile);
// What a processor-vendor tag takes (Arm_attr_value type bits).
int arm_attr_arg_type(int tag);
// The tag written at a position from 4 up of the processor vendor's set.
int arm_attr_output_order(int position);

}  // namespace elf

#endif
