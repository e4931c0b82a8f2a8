// Merging ARM build attributes and header flags.
#include "arm_attributes.h"

#include "arm.h"

#include <algorithm>
#include <cstdio>

#include "diagnostics.h"
#include "elf/byteorder.h"
#include "elf/elf.h"
#include "options.h"
#include "parameters.h"

namespace vantor {

namespace {

bool warn_mismatch() { return parameters->options().warn_mismatch(); }

// Reports an unknown attribute: mandatory ones (tag modulo 128 below 64)
// are errors.
void report_unknown_tag(const char* name, int tag) {
  if (!warn_mismatch()) return;
  if (tag % 128 < 64)
    link_error(_("%s: unknown mandatory EABI object attribute %d"), name, tag);
  else
    link_warning(_("%s: unknown EABI object attribute %d"), name, tag);
}

bool has_value(const Attribute_value& v) { return v.int_value() != 0 || !v.string_value().empty(); }

void copy_attribute(Attribute_value* to, const Attribute_value& from) {
  to->set_type(from.type());
  to->set_int_value(from.int_value());
  to->set_string_value(from.string_value());
}

// Rank of the values 0, 2, 1 of the alignment and GOT tags.
int small_value_rank(unsigned v) { return v == 0 ? 0 : v == 2 ? 1 : 2; }

// Version and register count of each Tag_FP_arch value from 0 to 6.
struct Fp_arch_pair {
  unsigned version, registers;
};
constexpr Fp_arch_pair fp_arch_pairs[7] = {{0, 0}, {1, 16}, {2, 16}, {3, 32},
                                           {3, 16}, {4, 32}, {4, 16}};

// Merged Tag_CPU_arch for max(I', O') (rows 8 to 15) and min(I', O')
// (columns 0 to 15); -1 is a conflict.
constexpr signed char cpu_arch_table[8][16] = {
    {8, 8, 8, 8, 8, 8, 8, 10, 8},
    {9, 9, 9, 9, 9, 9, 9, 7, 10, 9},
    {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
    {-1, -1, 9, 9, 9, 9, 9, 7, 10, 9, 10, 11},
    {-1, -1, 9, 9, 9, 9, 9, 7, 10, 9, 10, 12, 12},
    {-1, -1, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13},
    {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14},
    {-1, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
};
constexpr int v4t_plus_v6m = 15;

const char* const cpu_arch_names[] = {
    "Pre v4",  "ARM v4",   "ARM v4T", "ARM v5T",  "ARM v5TE", "ARM v5TEJ", "ARM v6",  "ARM v6KZ",
    "ARM v6T2", "ARM v6K", "ARM v7",  "ARM v6-M", "ARM v6S-M", "ARM v7E-M", "ARM v8",
};

}  // namespace

// ---------------------------------------------------------------- flags

void Arm_eabi_attributes::merge_processor_specific_flags(const char* name, uint32_t in_flags,
                                                         uint32_t out_flags) {
  if (in_flags == out_flags) return;
  unsigned in_version = in_flags >> 24, out_version = out_flags >> 24;
  if (in_version == 0 || out_version == 0) return;
  if (in_version == out_version || (in_version == 4 && out_version == 5) ||
      (in_version == 5 && out_version == 4))
    return;
  if (warn_mismatch())
    link_error(_("Source object %s has EABI version %d but output has EABI version %d."), name,
               static_cast<int>(in_version), static_cast<int>(out_version));
}

// ---------------------------------------------------------------- helpers

int Arm_eabi_attributes::secondary_compatible_arch(const Vendor_object_attributes& attrs) {
  const std::string& s = attrs.find_attribute(elf::Tag_also_compatible_with)->string_value();
  if (s.size() == 2 && s[0] == elf::Tag_CPU_arch && (static_cast<unsigned char>(s[1]) & 0x80) == 0)
    return static_cast<unsigned char>(s[1]);
  return 0;
}

// A secondary architecture of 0 (pre-v4) cannot be stored in the string;
// it is written as none.
void Arm_eabi_attributes::set_secondary_compatible_arch(Vendor_object_attributes* attrs,
                                                        int arch) {
  Attribute_value* v = attrs->find_attribute(elf::Tag_also_compatible_with);
  if (arch <= 0) {
    v->set_string_value(std::string());
    return;
  }
  vantor_assert(arch < 0x80);
  v->set_string_value(std::string{static_cast<char>(elf::Tag_CPU_arch), static_cast<char>(arch)});
  v->set_type(attribute_arg_type(elf::Tag_also_compatible_with));
}

std::string Arm_eabi_attributes::cpu_arch_name(unsigned arch) {
  if (arch <= elf::MAX_TAG_CPU_ARCH) return cpu_arch_names[arch];
  char buf[48];
  snprintf(buf, sizeof buf, _("<unknown CPU value %u>"), arch);
  return buf;
}

std::string Arm_eabi_attributes::enum_size_name(unsigned value) {
  if (value == 1) return "variable-size";
  if (value == 2) return "32-bit";
  if (value == 0 || value == 3) return std::string();
  char buf[48];
  snprintf(buf, sizeof buf, _("<unknown value %u>"), value);
  return buf;
}

bool Arm_eabi_attributes::division_allowed(unsigned arch, unsigned profile) {
  if (arch == elf::TAG_CPU_ARCH_V7 && (profile == 'M' || profile == 'R')) return true;
  return arch > elf::TAG_CPU_ARCH_V6S_M;
}

int Arm_eabi_attributes::combine_cpu_arch(const char* name, int out_arch, int out_secondary,
                                          int in_arch, int in_secondary, int* secondary) {
  *secondary = out_secondary;
  if (in_arch > elf::MAX_TAG_CPU_ARCH || out_arch > elf::MAX_TAG_CPU_ARCH || in_arch < 0 ||
      out_arch < 0) {
    link_error(_("%s: unknown CPU architecture"), name);
    return -1;
  }
  auto combined = [](int arch, int second) {
    if ((arch == elf::TAG_CPU_ARCH_V6_M && second == elf::TAG_CPU_ARCH_V4T) ||
        (arch == elf::TAG_CPU_ARCH_V4T && second == elf::TAG_CPU_ARCH_V6_M))
      return v4t_plus_v6m;
    return arch;
  };
  int o = combined(out_arch, out_secondary), i = combined(in_arch, in_secondary);
  int m = i == v4t_plus_v6m ? v4t_plus_v6m : std::max(i, o);
  if (i != v4t_plus_v6m && m <= elf::TAG_CPU_ARCH_V6KZ) return m;
  int result = cpu_arch_table[m - elf::TAG_CPU_ARCH_V6T2][std::min(i, o)];
  *secondary = 0;
  if (result == -1) {
    link_error(_("%s: conflicting CPU architectures %d/%d"), name, o, i);
    return -1;
  }
  if (result == v4t_plus_v6m) {
    *secondary = elf::TAG_CPU_ARCH_V6_M;
    return elf::TAG_CPU_ARCH_V4T;
  }
  return result;
}

void Arm_eabi_attributes::merge_cpu_arch(const char* name, const Vendor_object_attributes& in,
                                         Vendor_object_attributes* out) {
  const Attribute_value* in_arch = in.find_attribute(elf::Tag_CPU_arch);
  Attribute_value* out_arch = out->find_attribute(elf::Tag_CPU_arch);
  unsigned before = out_arch->int_value();
  int secondary;
  int merged = combine_cpu_arch(name, static_cast<int>(out_arch->int_value()),
                                secondary_compatible_arch(*out),
                                static_cast<int>(in_arch->int_value()),
                                secondary_compatible_arch(in), &secondary);
  out_arch->set_int_value(static_cast<unsigned>(merged));
  set_secondary_compatible_arch(out, secondary);
  Attribute_value* out_name = out->find_attribute(elf::Tag_CPU_name);
  Attribute_value* out_raw = out->find_attribute(elf::Tag_CPU_raw_name);
  if (out_arch->int_value() != before) {
    if (out_arch->int_value() == in_arch->int_value()) {
      out_name->set_string_value(in.find_attribute(elf::Tag_CPU_name)->string_value());
      out_raw->set_string_value(in.find_attribute(elf::Tag_CPU_raw_name)->string_value());
    } else {
      out_name->set_string_value(std::string());
      out_raw->set_string_value(std::string());
    }
  }
  if (out_name->string_value().empty()) {
    out_name->set_string_value(cpu_arch_name(out_arch->int_value()));
    out_name->set_type(attribute_arg_type(elf::Tag_CPU_name));
  }
}

// The tags from 71 up: only those both sides have with one value stay.
void Arm_eabi_attributes::merge_unknown_tags(const char* name, const Vendor_object_attributes& in,
                                             Vendor_object_attributes* out) {
  const auto& in_map = in.other_attributes();
  std::vector<int> drop;
  auto ip = in_map.begin();
  for (const auto& [tag, value] : out->other_attributes()) {
    for (; ip != in_map.end() && ip->first < tag; ++ip) report_unknown_tag(name, ip->first);
    if (ip == in_map.end() || ip->first != tag) {
      report_unknown_tag("output", tag);
      drop.push_back(tag);
      continue;
    }
    if (!value->same_as(*ip->second)) drop.push_back(tag);
    report_unknown_tag("output", tag);
    ++ip;
  }
  for (; ip != in_map.end(); ++ip) report_unknown_tag(name, ip->first);
  for (int tag : drop) out->remove_other_attribute(tag);
}

// ---------------------------------------------------------------- merge

Attributes_section_data* Arm_eabi_attributes::ensure_attributes_section_data() {
  if (merged_ == nullptr) merged_ = std::make_unique<Attributes_section_data>(nullptr, 0);
  return merged_.get();
}

const Attribute_value* Arm_eabi_attributes::get_aeabi_object_attribute(int tag) const {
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
  if (arch == elf::TAG_CPU_ARCH_V6_M || arch == elf::TAG_CPU_ARCH_V6S_M) return true;
  return (arch == elf::TAG_CPU_ARCH_V7 || arch == elf::TAG_CPU_ARCH_V7E_M) && profile == 'M';
}

void Arm_eabi_attributes::merge_object_attributes(const char* name,
                                                  const Attributes_section_data* in_data) {
  if (in_data == nullptr) return;
  const int P = Vendor_object_attributes::VENDOR_PROCESSOR;
  if (merged_ == nullptr) {
    merged_ = std::make_unique<Attributes_section_data>(*in_data);
    Vendor_object_attributes& out = merged_->vendor(P);
    Attribute_value* legacy = out.find_attribute(elf::Tag_MPextension_use_legacy);
    if (legacy->int_value() != 0) {
      Attribute_value* current = out.find_attribute(elf::Tag_MPextension_use);
      if (current->int_value() != 0 && current->int_value() != legacy->int_value())
        link_error(_("%s has both the current and legacy Tag_MPextension_use attributes"), name);
      copy_attribute(current, *legacy);
      legacy->set_type(0);
      legacy->set_int_value(0);
    }
    return;
  }

  const Vendor_object_attributes& in = in_data->vendor(P);
  Vendor_object_attributes& out = merged_->vendor(P);
  const bool warn = warn_mismatch();
  auto in_at = [&](int tag) { return in.find_attribute(tag); };
  auto out_at = [&](int tag) { return out.find_attribute(tag); };

  // The float argument convention decides against the number model.
  {
    const Attribute_value* i = in_at(elf::Tag_ABI_VFP_args);
    Attribute_value* o = out_at(elf::Tag_ABI_VFP_args);
    if (i->int_value() != o->int_value()) {
      if (out_at(elf::Tag_ABI_FP_number_model)->int_value() == 0) {
        o->set_int_value(i->int_value());
      } else if (in_at(elf::Tag_ABI_FP_number_model)->int_value() != 0) {
        if (o->int_value() == 3)
          o->set_int_value(i->int_value());
        else if (i->int_value() != 3 && warn)
          link_error(_("%s uses VFP register arguments, output does not"), name);
      }
    }
  }

  for (int tag = elf::Tag_CPU_raw_name; tag < Vendor_object_attributes::fixed_tags; ++tag) {
    const Attribute_value* iv = in_at(tag);
    Attribute_value* ov = out_at(tag);
    unsigned i = iv->int_value(), o = ov->int_value();
    switch (tag) {
      case elf::Tag_CPU_raw_name:
      case elf::Tag_CPU_name:
      case elf::Tag_ABI_VFP_args:
      case elf::Tag_ABI_optimization_goals:
      case elf::Tag_ABI_FP_optimization_goals:
      case elf::Tag_compatibility:
      case elf::Tag_nodefaults:
      case elf::Tag_also_compatible_with:
        break;
      case elf::Tag_CPU_arch:
        merge_cpu_arch(name, in, &out);
        break;
      case elf::Tag_CPU_arch_profile:
        if (i == o) break;
        if (o == 0 || (o == 'S' && (i == 'A' || i == 'R')))
          ov->set_int_value(i);
        else if (i != 0 && !(i == 'S' && (o == 'A' || o == 'R')) && warn)
          link_error(_("conflicting architecture profiles %c/%c"), i != 0 ? static_cast<int>(i) : '0',
                     o != 0 ? static_cast<int>(o) : '0');
        break;
      case elf::Tag_ARM_ISA_use:
      case elf::Tag_THUMB_ISA_use:
      case elf::Tag_WMMX_arch:
      case elf::Tag_Advanced_SIMD_arch:
      case elf::Tag_ABI_FP_rounding:
      case elf::Tag_ABI_FP_exceptions:
      case elf::Tag_ABI_FP_user_exceptions:
      case elf::Tag_ABI_FP_number_model:
      case elf::Tag_CPU_unaligned_access:
      case elf::Tag_FP_HP_extension:
      case elf::Tag_MPextension_use:
      case elf::Tag_T2EE_use:
      case elf::Tag_Virtualization_use:
        ov->set_int_value(std::max(i, o));
        break;
      case elf::Tag_FP_arch: {
        if (i > 6 && i > o) {
          copy_attribute(ov, *iv);
          break;
        }
        if (i > 6 || o > 6) {
          ov->set_int_value(std::max(i, o));
          break;
        }
        Fp_arch_pair want{std::max(fp_arch_pairs[i].version, fp_arch_pairs[o].version),
                          std::max(fp_arch_pairs[i].registers, fp_arch_pairs[o].registers)};
        unsigned merged = 0;
        for (unsigned v = 6; v >= 1; --v)
          if (fp_arch_pairs[v].version == want.version &&
              fp_arch_pairs[v].registers == want.registers) {
            merged = v;
            break;
          }
        ov->set_int_value(merged);
        break;
      }
      case elf::Tag_PCS_config:
        if (o == 0)
          ov->set_int_value(i);
        else if (i != 0 && i != o && warn)
          link_warning(_("%s: conflicting platform configuration"), name);
        break;
      case elf::Tag_ABI_PCS_R9_use:
        if (i != o && i != 3 && o != 3 && warn) link_error(_("%s: conflicting use of R9"), name);
        if (o == 3) ov->set_int_value(i);
        break;
      case elf::Tag_ABI_PCS_RW_data:
        if (i == 2 && in_at(elf::Tag_ABI_PCS_R9_use)->int_value() != 1 &&
            out_at(elf::Tag_ABI_PCS_R9_use)->int_value() != 3 && warn)
          link_error(_("%s: SB relative addressing conflicts with use of R9"), name);
        ov->set_int_value(std::min(i, o));
        break;
      case elf::Tag_ABI_PCS_RO_data:
      case elf::Tag_ABI_align_preserved:
        ov->set_int_value(std::min(i, o));
        break;
      case elf::Tag_ABI_PCS_GOT_use:
      case elf::Tag_ABI_FP_denormal:
      case elf::Tag_ABI_align_needed:
        if (i > 2) {
          if (o < i) ov->set_int_value(i);
        } else if (o <= 2 && small_value_rank(i) > small_value_rank(o)) {
          ov->set_int_value(i);
        }
        break;
      case elf::Tag_ABI_PCS_wchar_t:
        if (o == 0)
          ov->set_int_value(i);
        else if (i != 0 && i != o && warn && parameters->options().wchar_size_warning())
          link_warning(_("%s uses %u-byte wchar_t yet the output is to use %u-byte wchar_t; use "
                         "of wchar_t values across objects may fail"),
                       name, i, o);
        break;
      case elf::Tag_ABI_enum_size:
        if (i == 0) break;
        if (o == 0 || o == 3)
          ov->set_int_value(i);
        else if (i != 3 && i != o && warn && parameters->options().enum_size_warning())
          link_warning(_("%s uses %s enums yet the output is to use %s enums; use of enum values "
                         "across objects may fail"),
                       name, enum_size_name(i).c_str(), enum_size_name(o).c_str());
        break;
      case elf::Tag_ABI_HardFP_use:
        ov->set_int_value((i == 1 && o == 2) || (i == 2 && o == 1) ? 3 : std::max(i, o));
        break;
      case elf::Tag_ABI_WMMX_args:
        if (i != o && warn)
          link_error(_("%s uses iWMMXt register arguments, output does not"), name);
        break;
      case elf::Tag_ABI_FP_16bit_format:
        if (i == 0) break;
        if (o != 0 && o != i && warn)
          link_error(_("fp16 format mismatch between %s and output"), name);
        ov->set_int_value(i);
        break;
      case elf::Tag_DIV_use: {
        bool allowed = division_allowed(out_at(elf::Tag_CPU_arch)->int_value(),
                                        out_at(elf::Tag_CPU_arch_profile)->int_value());
        if (i == o || o > 2) break;
        if ((i == 0 && o == 1) || (i == 1 && o == 0))
          ov->set_int_value(allowed ? 0 : 1);
        else if (i == 2 || o == 2)
          ov->set_int_value(i > 2 ? o : 2);
        else if (i > 2 && o == 1)
          ov->set_int_value(i);
        break;
      }
      case elf::Tag_conformance:
        if (iv->string_value() != ov->string_value()) ov->set_string_value(std::string());
        break;
      case elf::Tag_MPextension_use_legacy: {
        if (i == 0) break;
        unsigned in_current = in_at(elf::Tag_MPextension_use)->int_value();
        if (in_current != 0 && in_current != i)
          link_error(_("%s has has both the current and legacy Tag_MPextension_use attributes"),
                     name);
        Attribute_value* current = out_at(elf::Tag_MPextension_use);
        if (current->int_value() < i) copy_attribute(current, *iv);
        break;
      }
      default:
        if (has_value(*ov))
          report_unknown_tag("output", tag);
        else if (has_value(*iv))
          report_unknown_tag(name, tag);
        if (!iv->same_as(*ov)) {
          ov->set_int_value(0);
          ov->set_string_value(std::string());
        }
        break;
    }
    if (iv->type() != 0 && ov->type() == 0) ov->set_type(iv->type());
  }

  merged_->check_compatibility_tag(name, in_data);
  merge_unknown_tags(name, in, &out);
}

// ---------------------------------------------------------------- writer

int Arm_eabi_attributes::attribute_arg_type(int tag) {
  if (tag == elf::Tag_compatibility)
    return Attribute_value::ATTR_TYPE_FLAG_INT_VAL | Attribute_value::ATTR_TYPE_FLAG_STR_VAL;
  if (tag == elf::Tag_nodefaults)
    return Attribute_value::ATTR_TYPE_FLAG_INT_VAL | Attribute_value::ATTR_TYPE_FLAG_NO_DEFAULT;
  if (tag == elf::Tag_CPU_raw_name || tag == elf::Tag_CPU_name) return Attribute_value::ATTR_TYPE_FLAG_STR_VAL;
  if (tag >= 32 && (tag & 1) != 0) return Attribute_value::ATTR_TYPE_FLAG_STR_VAL;
  return Attribute_value::ATTR_TYPE_FLAG_INT_VAL;
}

int Arm_eabi_attributes::attribute_output_order(int position) {
  if (position == 4) return elf::Tag_conformance;
  if (position == 5) return elf::Tag_nodefaults;
  if (position >= 6 && position <= 65) return position - 2;
  if (position == 66 || position == 67) return position - 1;
  return position;
}

template <bool big_endian>
void Arm_eabi_attributes::adjust_elf_header(unsigned char* view, int length,
                                            uint32_t* flags) const {
  if (length != elf::Sizes<32>::ehdr)
    report_internal_error(__FILE__, __LINE__, "do_adjust_elf_header");
  using E = elf::Endian<big_endian>;
  if (parameters->options().be8()) {
    if (!big_endian) link_error(_("BE8 images only valid in big-endian mode."));
    *flags |= elf::EF_ARM_BE8;
  }
  uint32_t version = *flags & elf::EF_ARM_EABIMASK;
  uint16_t type = E::r16(view + 16);
  if (version == elf::EF_ARM_EABI_VER5 && (type == elf::ET_EXEC || type == elf::ET_DYN)) {
    bool hard = merged_ != nullptr &&
                get_aeabi_object_attribute(elf::Tag_ABI_VFP_args)->int_value() == 1;
    *flags |= hard ? elf::EF_ARM_ABI_FLOAT_HARD : elf::EF_ARM_ABI_FLOAT_SOFT;
  }
  view[elf::EI_OSABI] = version == 0 ? elf::ELFOSABI_ARM : 0;
  view[elf::EI_ABIVERSION] = 0;
  E::w32(view + 36, *flags);
}

template void Arm_eabi_attributes::adjust_elf_header<false>(unsigned char*, int, uint32_t*) const;
template void Arm_eabi_attributes::adjust_elf_header<true>(unsigned char*, int, uint32_t*) const;

// ---------------------------------------------------------------- target

template <bool big>
int Target_arm<big>::get_aeabi_object_attribute(int tag) const {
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
    if (flags != 0) this->set_processor_specific_flags(flags & elf::EF_ARM_EABIMASK);
    return;
  }
  Arm_eabi_attributes::merge_processor_specific_flags(name.c_str(), flags,
                                                      this->processor_specific_flags());
}

template <bool big>
void Target_arm<big>::merge_object_attributes(const char* name,
                                              const Attributes_section_data* pasd) {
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
  const_cast<Target_arm<big>*>(this)->set_processor_specific_flags(flags);
}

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
