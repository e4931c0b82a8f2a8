// Merging ARM build attributes and header flags.
#include "arm_attributes.h"

#include "arm.h"

#include <algorithm>
#include <cstdio>

#include "diagnostics.h"
#include "elf/arm_attr_merge.h"
#include "elf/byteorder.h"
#include "elf/elf.h"
#include "options.h"
#include "parameters.h"

namespace vantor {

namespace {

bool warn_mismatch() { return parameters->options().warn_mismatch(); }

// The text goes through "%s" because it is already formatted, and a percent sign in a file name
// must not be read as a directive.
void merge_error(void*, const std::string& text) { link_error("%s", text.c_str()); }
void merge_warning(void*, const std::string& text) { link_warning("%s", text.c_str()); }

// Builds the callbacks and switches for the shared merge rules. Before the options are valid, the
// three switches keep the defaults of Arm_attr_merge_env, so the rules can also run without a
// parsed command line.
elf::Arm_attr_merge_env merge_env() {
  elf::Arm_attr_merge_env env{merge_error, merge_warning};
  if (parameters->options_valid()) {
    env.warn_mismatch = warn_mismatch();
    env.enum_size_warning = parameters->options().enum_size_warning();
    env.wchar_size_warning = parameters->options().wchar_size_warning();
  }
  return env;
}

// The converters below copy the type as raw bits, so the flags of both models must have equal
// values.
static_assert(int{Attribute_value::ATTR_TYPE_FLAG_INT_VAL} == elf::Arm_attr_value::INT_VAL &&
              int{Attribute_value::ATTR_TYPE_FLAG_STR_VAL} == elf::Arm_attr_value::STR_VAL &&
              int{Attribute_value::ATTR_TYPE_FLAG_NO_DEFAULT} == elf::Arm_attr_value::NO_DEFAULT);
// The vendor copies use one tag number to index the fixed attributes of both models, so the two
// tables must be equally long.
static_assert(Vendor_object_attributes::fixed_tags == elf::Arm_attr_vendor::fixed_tags);

void to_merge_value(const Attribute_value& from, elf::Arm_attr_value* to) {
  to->type = from.type();
  to->i = from.int_value();
  to->s = from.string_value();
}

void from_merge_value(const elf::Arm_attr_value& from, Attribute_value* to) {
  to->set_type(from.type);
  to->set_int_value(from.i);
  to->set_string_value(from.s);
}

// Makes `to` an exact copy. The fixed tags are all overwritten, but `other` has to be cleared
// first: the target may be reused for another input, whose extra tags would otherwise leak into
// this one.
void to_merge_vendor(const Vendor_object_attributes& from, elf::Arm_attr_vendor* to) {
  to->other.clear();
  for (int tag = 0; tag < elf::Arm_attr_vendor::fixed_tags; ++tag)
    to_merge_value(*from.find_attribute(tag), &to->fixed[tag]);
  for (const auto& [tag, value] : from.other_attributes()) to_merge_value(*value, &to->other[tag]);
}

// Makes `to` match `from`, including removals. If `to` has extra tags 100 and 102 and `from` has
// 100 and 105, then 102 is removed, 100 is overwritten and 105 is created.
void from_merge_vendor(const elf::Arm_attr_vendor& from, Vendor_object_attributes* to) {
  for (int tag = 0; tag < elf::Arm_attr_vendor::fixed_tags; ++tag)
    from_merge_value(from.fixed[tag], to->find_attribute(tag));
  // The tags to remove are gathered first, since removing them inside the loop would change the
  // container being walked.
  std::vector<int> gone;
  for (const auto& entry : to->other_attributes())
    if (from.other.count(entry.first) == 0) gone.push_back(entry.first);
  for (int tag : gone) to->remove_other_attribute(tag);
  for (const auto& [tag, value] : from.other) {
    Attribute_value* v = to->find_attribute(tag);
    // A tag outside the fixed table has no entry until it is created.
    if (v == nullptr) v = to->new_attribute(tag);
    from_merge_value(value, v);
  }
}

void to_merge_set(const Attributes_section_data& from, elf::Arm_attr_set* to) {
  // Both models use the same vendor index, 0 or 1.
  for (int v = 0; v < 2; ++v) to_merge_vendor(from.vendor(v), &to->vendor[v]);
}

elf::Arm_attr_vendor merge_vendor_of(const Vendor_object_attributes& from) {
  elf::Arm_attr_vendor v;
  to_merge_vendor(from, &v);
  return v;
}

}  // namespace

// ---------------------------------------------------------------- flags

void Arm_eabi_attributes::merge_processor_specific_flags(const char* name, uint32_t in_flags,
                                                         uint32_t out_flags) {
  // Works on the top byte, so 0x05000200 is version 5. Differences in the lower bits alone pass
  // unnoticed, and so does a version of 0 on either side.
  if (in_flags == out_flags) return;
  unsigned in_version = in_flags >> 24, out_version = out_flags >> 24;
  if (in_version == 0 || out_version == 0) return;
  // Versions 4 and 5 may be mixed in either direction.
  if (in_version == out_version || (in_version == 4 && out_version == 5) ||
      (in_version == 5 && out_version == 4))
    return;
  // With the mismatch option off nothing is said; with it on, the message is an error and not a
  // warning.
  if (warn_mismatch())
    link_error(_("Source object %s has EABI version %d but output has EABI version %d."), name,
               static_cast<int>(in_version), static_cast<int>(out_version));
}

// ---------------------------------------------------------------- helpers

int Arm_eabi_attributes::secondary_compatible_arch(const Vendor_object_attributes& attrs) {
  return elf::arm_attr_secondary_compatible_arch(merge_vendor_of(attrs));
}

void Arm_eabi_attributes::set_secondary_compatible_arch(Vendor_object_attributes* attrs,
                                                        int arch) {
  // Only this one tag travels to the scratch vendor and back. The rest of `v` is never filled in,
  // so copying the whole vendor back would wipe the other attributes.
  elf::Arm_attr_vendor v;
  to_merge_value(*attrs->find_attribute(elf::Tag_also_compatible_with),
                 &v.fixed[elf::Tag_also_compatible_with]);
  elf::arm_attr_set_secondary_compatible_arch(&v, arch);
  from_merge_value(v.fixed[elf::Tag_also_compatible_with],
                   attrs->find_attribute(elf::Tag_also_compatible_with));
}

std::string Arm_eabi_attributes::cpu_arch_name(unsigned arch) {
  return elf::arm_attr_cpu_arch_name(arch);
}

std::string Arm_eabi_attributes::enum_size_name(unsigned value) {
  return elf::arm_attr_enum_size_name(value);
}

bool Arm_eabi_attributes::division_allowed(unsigned arch, unsigned profile) {
  return elf::arm_attr_division_allowed(arch, profile);
}

int Arm_eabi_attributes::combine_cpu_arch(const char* name, int out_arch, int out_secondary,
                                          int in_arch, int in_secondary, int* secondary) {
  return elf::arm_attr_combine_cpu_arch(name, out_arch, out_secondary, in_arch, in_secondary,
                                        secondary, merge_env());
}

// ---------------------------------------------------------------- merge

Attributes_section_data* Arm_eabi_attributes::ensure_attributes_section_data() {
  // The set is stored through the reference, so the owner's pointer becomes non-null as well.
  if (merged_ == nullptr) merged_ = std::make_unique<Attributes_section_data>(nullptr, 0);
  return merged_.get();
}

const Attribute_value* Arm_eabi_attributes::get_aeabi_object_attribute(int tag) const {
  // A missing set or tag is an internal error, and the dereference below relies on that report not
  // returning. Callers that may run without any attributes must test for the set first, as
  // adjust_elf_header does.
  if (merged_ == nullptr) report_internal_error(__FILE__, __LINE__, "get_aeabi_object_attribute");
  const Attribute_value* v =
      merged_->vendor(Vendor_object_attributes::VENDOR_PROCESSOR).find_attribute(tag);
  if (v == nullptr) report_internal_error(__FILE__, __LINE__, "get_aeabi_object_attribute");
  return v;
}

unsigned Arm_eabi_attributes::cpu_arch() const {
  return get_aeabi_object_attribute(elf::Tag_CPU_arch)->int_value();
}

unsigned Arm_eabi_attributes::cpu_arch_profile() const {
  return get_aeabi_object_attribute(elf::Tag_CPU_arch_profile)->int_value();
}

bool Arm_eabi_attributes::thumb_only(unsigned arch, unsigned profile) {
  return elf::arm_attr_thumb_only(arch, profile);
}

// The rules are the toolchain's one set (elf/arm_attr_merge.h); the sets
// are copied there and the merged processor vendor back.
void Arm_eabi_attributes::merge_object_attributes(const char* name,
                                                  const Attributes_section_data* in_data) {
  // A merge of a single input: the output's set is copied out and the processor vendor written
  // back on each call. For a run of inputs, one Arm_attributes_merge with many add() calls avoids
  // that repetition.
  Arm_attributes_merge merge(&merged_);
  merge.add(name, in_data);
  merge.finish();
}

// The output's set as the rules see it, and the room for one input's.
struct Arm_attributes_merge::Sets {
  // Read once, when the first input with attributes arrives, so later changes to the options do
  // not reach this merge.
  elf::Arm_attr_merge_env env = merge_env();
  elf::Arm_attr_set out;
  elf::Arm_attr_set in;
  // The input `in` was copied from: objects built alike share one parsed
  // set, which is copied once for a run of them.
  const Attributes_section_data* in_from = nullptr;
};

// Keeps a reference to the owner's pointer, not to the set, because add() may have to create the
// set.
Arm_attributes_merge::Arm_attributes_merge(std::unique_ptr<Attributes_section_data>* merged)
    : merged_(*merged) {}

// Defined here because the unique_ptr member needs the complete Sets type to destroy it. It does
// not call finish(): results not written by then are lost.
Arm_attributes_merge::~Arm_attributes_merge() = default;

void Arm_attributes_merge::add(const char* name, const Attributes_section_data* in_data) {
  if (in_data == nullptr) return;
  if (sets_ == nullptr) {
    sets_ = std::make_unique<Sets>();
    // With no output set yet, the first input is copied whole, which is where the attributes of
    // the other vendor come from. It passes through arm_attr_take_first instead of being merged
    // with itself.
    if (merged_ == nullptr) {
      merged_ = std::make_unique<Attributes_section_data>(*in_data);
      to_merge_set(*merged_, &sets_->out);
      elf::arm_attr_take_first(name, &sets_->out, sets_->env);
      return;
    }
    // The output already had a set, so the rules start from that and this input is merged into it
    // below.
    to_merge_set(*merged_, &sets_->out);
  }
  // Compared by address: inputs sharing sets A, A, B, A cause three copies. A set must therefore
  // stay alive and unchanged while the merge runs, and the rules must leave `in` as it was.
  if (sets_->in_from != in_data) {
    to_merge_set(*in_data, &sets_->in);
    sets_->in_from = in_data;
  }
  elf::arm_attr_merge(name, sets_->in, &sets_->out, sets_->env);
}

// Only the processor's attributes merge; the others stay the first input's.
void Arm_attributes_merge::finish() {
  // No input had attributes, so the output's pointer is left untouched and may still be null.
  if (sets_ == nullptr) return;
  const int P = Vendor_object_attributes::VENDOR_PROCESSOR;
  from_merge_vendor(sets_->out.vendor[P], &merged_->vendor(P));
}

// ---------------------------------------------------------------- writer

// The type bits of both models agree.
int Arm_eabi_attributes::attribute_arg_type(int tag) { return elf::arm_attr_arg_type(tag); }

int Arm_eabi_attributes::attribute_output_order(int position) {
  return elf::arm_attr_output_order(position);
}

template <bool big_endian>
void Arm_eabi_attributes::adjust_elf_header(unsigned char* view, int length,
                                            uint32_t* flags) const {
  // The fixed offsets used below are those of the 32-bit ELF header.
  if (length != elf::Sizes<32>::ehdr)
    report_internal_error(__FILE__, __LINE__, "do_adjust_elf_header");
  using E = elf::Endian<big_endian>;
  if (parameters->options().be8()) {
    if (!big_endian) link_error(_("BE8 images only valid in big-endian mode."));
    *flags |= elf::EF_ARM_BE8;
  }
  // The version stays in its place in the top byte here, to be compared with the EF_ARM_EABI
  // constants, unlike the shifted number used when merging.
  uint32_t version = *flags & elf::EF_ARM_EABIMASK;
  // Offset 16 is e_type, read in the output's byte order.
  uint16_t type = E::r16(view + 16);
  // Only version 5 executables and shared objects get a float-ABI bit; relocatable output gets
  // neither.
  if (version == elf::EF_ARM_EABI_VER5 && (type == elf::ET_EXEC || type == elf::ET_DYN)) {
    // The null test must come first, since the look-up treats a missing set as an internal error.
    // An output without attributes is marked soft-float.
    bool hard = merged_ != nullptr &&
                get_aeabi_object_attribute(elf::Tag_ABI_VFP_args)->int_value() == 1;
    *flags |= hard ? elf::EF_ARM_ABI_FLOAT_HARD : elf::EF_ARM_ABI_FLOAT_SOFT;
  }
  view[elf::EI_OSABI] = version == 0 ? elf::ELFOSABI_ARM : 0;
  view[elf::EI_ABIVERSION] = 0;
  // Offset 36 is e_flags. It is written last so that the bits added above are included.
  E::w32(view + 36, *flags);
}

template void Arm_eabi_attributes::adjust_elf_header<false>(unsigned char*, int, uint32_t*) const;
template void Arm_eabi_attributes::adjust_elf_header<true>(unsigned char*, int, uint32_t*) const;

// ---------------------------------------------------------------- target

template <bool big>
int Target_arm<big>::get_aeabi_object_attribute(int tag) const {
  // Arm_eabi_attributes wants a mutable pointer even for reading; the look-up itself changes
  // nothing.
  auto& merged = const_cast<std::unique_ptr<Attributes_section_data>&>(attributes_section_data_);
  return static_cast<int>(Arm_eabi_attributes(&merged).get_aeabi_object_attribute(tag)->int_value());
}

template <bool big>
int Target_arm<big>::cpu_arch() const {
  return get_aeabi_object_attribute(elf::Tag_CPU_arch);
}

// The first input with flags gives the output its EABI version; later ones
// are checked against it.
template <bool big>
void Target_arm<big>::merge_processor_specific_flags(const std::string& name, uint32_t flags) {
  if (!this->are_processor_specific_flags_set()) {
    // Only the version bits are kept, and zero flags leave the output undecided. For inputs with
    // 0, 0x05000400 and 0x04000000, the first sets nothing, the second sets 0x05000000, and the
    // third is checked against that and accepted.
    if (flags != 0) this->set_processor_specific_flags(flags & elf::EF_ARM_EABIMASK);
    return;
  }
  Arm_eabi_attributes::merge_processor_specific_flags(name.c_str(), flags,
                                                      this->processor_specific_flags());
}

template <bool big>
void Target_arm<big>::merge_object_attributes(const char* name,
                                              const Attributes_section_data* pasd) {
  // The helper is a temporary, but it works on the target's own pointer, so a set created by the
  // merge outlives it.
  Arm_eabi_attributes(&attributes_section_data_).merge_object_attributes(name, pasd);
}

template <bool big>
int Target_arm<big>::do_attribute_arg_type(int tag) const {
  return Arm_eabi_attributes::attribute_arg_type(tag);
}

template <bool big>
int Target_arm<big>::do_attribute_output_order(int i) const {
  return Arm_eabi_attributes::attribute_output_order(i);
}

// The header's flags: BE8, the float ABI, OS/ABI and the merged e_flags.
template <bool big>
void Target_arm<big>::do_adjust_elf_header(unsigned char* header, int length) const {
  uint32_t flags = this->processor_specific_flags();
  auto& merged = const_cast<std::unique_ptr<Attributes_section_data>&>(attributes_section_data_);
  Arm_eabi_attributes(&merged).adjust_elf_header<big>(header, length, &flags);
  // Stores the completed flags so that the target agrees with the header just written. The cast is
  // needed because this hook is const.
  const_cast<Target_arm<big>*>(this)->set_processor_specific_flags(flags);
}

// These members are defined only in this file, so a new one used elsewhere has to be added to the
// list for both byte orders.
#define INSTANTIATE(big)                                                                      \
  template void Target_arm<big>::do_adjust_elf_header(unsigned char*, int) const;             \
  template int Target_arm<big>::get_aeabi_object_attribute(int) const;                       \
  template int Target_arm<big>::cpu_arch() const;                                             \
  template void Target_arm<big>::merge_processor_specific_flags(const std::string&, uint32_t); \
  template void Target_arm<big>::merge_object_attributes(const char*,                         \
                                                         const Attributes_section_data*);     \
  template int Target_arm<big>::do_attribute_arg_type(int) const;                             \
  template int Target_arm<big>::do_attribute_output_order(int) const;

INSTANTIATE(false)
INSTANTIATE(true)
#undef INSTANTIATE

}  // namespace vantor
