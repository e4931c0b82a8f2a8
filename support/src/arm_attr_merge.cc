// Merging ARM build attributes.
#include "elf/arm_attr_merge.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "elf/elf.h"

namespace elf {

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut off, which can happen with a long input name.
std::string format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Reports an unknown attribute: mandatory ones (tag modulo 128 below 64)
// are errors.
void report_unknown_tag(const char* name, int tag, const Arm_attr_merge_env& env) {
  // With mismatch warnings off, even a mandatory unknown tag passes in silence. Otherwise tag 70
  // gives a warning, while 130 gives an error, as 130 % 128 is 2.
  if (!env.warn_mismatch) return;
  if (tag % 128 < 64)
    env.error(env.context, format("%s: unknown mandatory EABI object attribute %d", name, tag));
  else
    env.warning(env.context, format("%s: unknown EABI object attribute %d", name, tag));
}

void copy_attribute(Arm_attr_value* to, const Arm_attr_value& from) { *to = from; }

// Rank of the values 0, 2, 1 of the alignment and GOT tags.
int small_value_rank(unsigned v) { return v == 0 ? 0 : v == 2 ? 1 : 2; }

// Version and register count of each Tag_FP_arch value from 0 to 6.
struct Fp_arch_pair {
  unsigned version, registers;
};
// Indexed by the tag's value, so an index must be checked to be at most 6 first. No two entries
// are alike, which lets the merge turn a pair back into one value.
constexpr Fp_arch_pair fp_arch_pairs[7] = {{0, 0}, {1, 16}, {2, 16}, {3, 32}, {3, 16}, {4, 32}, {4, 16}};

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
// A stand-alone code for an object that runs on both v4T and v6-M. It exists only within
// arm_attr_combine_cpu_arch, which splits it into a main and a secondary architecture before
// returning.
constexpr int v4t_plus_v6m = 15;

const char* const cpu_arch_names[] = {
    "Pre v4",   "ARM v4",  "ARM v4T", "ARM v5T",  "ARM v5TE",  "ARM v5TEJ", "ARM v6", "ARM v6KZ",
    "ARM v6T2", "ARM v6K", "ARM v7",  "ARM v6-M", "ARM v6S-M", "ARM v7E-M", "ARM v8",
};

// Merges the architecture together with the three attributes that hang on it: the secondary
// architecture and the two CPU names. The main loop therefore skips those three tags.
void merge_cpu_arch(const char* name, const Arm_attr_vendor& in, Arm_attr_vendor* out,
                    const Arm_attr_merge_env& env) {
  const Arm_attr_value& in_arch = in.fixed[Tag_CPU_arch];
  Arm_attr_value& out_arch = out->fixed[Tag_CPU_arch];
  // Taken before the merge, as out_arch refers to the very field that is overwritten below.
  unsigned before = out_arch.i;
  int secondary;
  int merged = arm_attr_combine_cpu_arch(name, static_cast<int>(out_arch.i), arm_attr_secondary_compatible_arch(*out),
                                         static_cast<int>(in_arch.i), arm_attr_secondary_compatible_arch(in),
                                         &secondary, env);
  out_arch.i = static_cast<unsigned>(merged);
  arm_attr_set_secondary_compatible_arch(out, secondary);
  Arm_attr_value& out_name = out->fixed[Tag_CPU_name];
  Arm_attr_value& out_raw = out->fixed[Tag_CPU_raw_name];
  if (out_arch.i != before) {
    // The names must describe the merged architecture. If it is the input's, the input's names
    // fit. If it is neither side's, as when v6KZ (7) and v6T2 (8) make v7 (10), no name fits and
    // both are cleared.
    if (out_arch.i == in_arch.i) {
      out_name.s = in.fixed[Tag_CPU_name].s;
      out_raw.s = in.fixed[Tag_CPU_raw_name].s;
    } else {
      out_name.s.clear();
      out_raw.s.clear();
    }
  }
  // A generic name such as "ARM v7" fills the gap, and the type is set so that the value counts as
  // a string.
  if (out_name.s.empty()) {
    out_name.s = arm_attr_cpu_arch_name(out_arch.i);
    out_name.type = arm_attr_arg_type(Tag_CPU_name);
  }
}

// The tags from 71 up: only those both sides have with one value stay.
void merge_unknown_tags(const char* name, const Arm_attr_vendor& in, Arm_attr_vendor* out,
                        const Arm_attr_merge_env& env) {
  // Collected first and erased after the walk, since erasing the current element would break the
  // loop's iterator.
  std::vector<int> drop;
  auto ip = in.other.begin();
  for (const auto& [tag, value] : out->other) {
    // Both maps are walked side by side in ascending tag order. With 72 and 80 in the input and 75
    // and 80 in the output, 72 is reported for the input, 75 is reported and dropped, and 80 stays
    // if the values agree. A tag that only the input has is never added.
    for (; ip != in.other.end() && ip->first < tag; ++ip) report_unknown_tag(name, ip->first, env);
    if (ip == in.other.end() || ip->first != tag) {
      report_unknown_tag("output", tag, env);
      drop.push_back(tag);
      continue;
    }
    if (!value.same_as(ip->second)) drop.push_back(tag);
    report_unknown_tag("output", tag, env);
    ++ip;
  }
  for (; ip != in.other.end(); ++ip) report_unknown_tag(name, ip->first, env);
  for (int tag : drop) out->other.erase(tag);
}

// Only compares, for both vendors, and changes nothing in the output. Its errors do not depend on
// warn_mismatch.
void check_compatibility_tag(const char* name, const Arm_attr_set& in, const Arm_attr_set& out,
                             const Arm_attr_merge_env& env) {
  for (int v = 0; v < 2; ++v) {
    const Arm_attr_value& i = in.vendor[v].fixed[Tag_compatibility];
    const Arm_attr_value& o = out.vendor[v].fixed[Tag_compatibility];
    // A nonzero flag is accepted only with the text "zov"; any other text ends the check after one
    // error.
    if (i.i != 0 && i.s != "zov") {
      env.error(env.context, format("%s: must be processed by '%s' toolchain", name, i.s.c_str()));
      return;
    }
    if (i.i != o.i || i.s != o.s)
      env.error(env.context, format("%s: object tag '%d, %s' is incompatible with tag '%d, %s'", name, i.i,
                                    i.s.c_str(), o.i, o.s.c_str()));
  }
}

}  // namespace

// For a tag below fixed_tags the result is never null, even if the attribute was not set, so a
// caller must look at the value. Above that, null means absent.
const Arm_attr_value* Arm_attr_vendor::find(int tag) const {
  if (tag < 0) return nullptr;
  if (tag < fixed_tags) return &fixed[tag];
  auto p = other.find(tag);
  return p == other.end() ? nullptr : &p->second;
}

// ---------------------------------------------------------------- helpers

int arm_attr_secondary_compatible_arch(const Arm_attr_vendor& attrs) {
  const std::string& s = attrs.fixed[Tag_also_compatible_with].s;
  // The string holds a nested attribute: one byte for the tag and one for its value. A set high
  // bit would mean that the number goes on in another byte, so only values below 0x80 are taken.
  // Any other form counts as no secondary architecture, 0.
  if (s.size() == 2 && s[0] == Tag_CPU_arch && (static_cast<unsigned char>(s[1]) & 0x80) == 0)
    return static_cast<unsigned char>(s[1]);
  return 0;
}

// A secondary architecture of 0 (pre-v4) cannot be stored in the string;
// it is written as none.
void arm_attr_set_secondary_compatible_arch(Arm_attr_vendor* attrs, int arch) {
  Arm_attr_value& v = attrs->fixed[Tag_also_compatible_with];
  // The limits mirror what the reader accepts. Architecture 11 is stored as the bytes Tag_CPU_arch
  // and 11.
  if (arch <= 0 || arch >= 0x80) {
    v.s.clear();
    return;
  }
  v.s = std::string{static_cast<char>(Tag_CPU_arch), static_cast<char>(arch)};
  v.type = arm_attr_arg_type(Tag_also_compatible_with);
}

std::string arm_attr_cpu_arch_name(unsigned arch) {
  // The bound keeps the index inside the name table; values beyond it can come straight from an
  // object.
  if (arch <= MAX_TAG_CPU_ARCH) return cpu_arch_names[arch];
  return format("<unknown CPU value %u>", arch);
}

std::string arm_attr_enum_size_name(unsigned value) {
  if (value == 1) return "variable-size";
  if (value == 2) return "32-bit";
  // These two values never clash with another in the merge, so no message needs a name for them.
  if (value == 0 || value == 3) return std::string();
  return format("<unknown value %u>", value);
}

bool arm_attr_division_allowed(unsigned arch, unsigned profile) {
  // The profile is a letter stored as a number. v7 has division here only with profile M or R;
  // with A, or with no profile, the answer is no.
  if (arch == TAG_CPU_ARCH_V7 && (profile == 'M' || profile == 'R')) return true;
  return arch > TAG_CPU_ARCH_V6S_M;
}

bool arm_attr_thumb_only(unsigned arch, unsigned profile) {
  // For v6-M and v6S-M the profile does not matter, while v7 and v7E-M need profile M as well.
  if (arch == TAG_CPU_ARCH_V6_M || arch == TAG_CPU_ARCH_V6S_M) return true;
  return (arch == TAG_CPU_ARCH_V7 || arch == TAG_CPU_ARCH_V7E_M) && profile == 'M';
}

// Returns the merged architecture, or -1 after reporting an error, and passes the secondary one
// back through the pointer. Up to v6KZ the higher number wins; beyond that the table decides.
int arm_attr_combine_cpu_arch(const char* name, int out_arch, int out_secondary, int in_arch, int in_secondary,
                              int* secondary, const Arm_attr_merge_env& env) {
  *secondary = out_secondary;
  // The caller converts from unsigned, so a huge value arrives as a negative number. Both ends are
  // checked before anything is used as an index.
  if (in_arch > MAX_TAG_CPU_ARCH || out_arch > MAX_TAG_CPU_ARCH || in_arch < 0 || out_arch < 0) {
    env.error(env.context, format("%s: unknown CPU architecture", name));
    return -1;
  }
  auto combined = [](int arch, int second) {
    // The pair may be recorded either way round, and both give the same code.
    if ((arch == TAG_CPU_ARCH_V6_M && second == TAG_CPU_ARCH_V4T) ||
        (arch == TAG_CPU_ARCH_V4T && second == TAG_CPU_ARCH_V6_M))
      return v4t_plus_v6m;
    return arch;
  };
  int o = combined(out_arch, out_secondary), i = combined(in_arch, in_secondary);
  int m = i == v4t_plus_v6m ? v4t_plus_v6m : std::max(i, o);
  // On this path the output's own secondary architecture is kept; the table path below resets it.
  if (i != v4t_plus_v6m && m <= TAG_CPU_ARCH_V6KZ) return m;
  // The row is the larger value less 8, the column the smaller. v4T (2) with v6-M (11) reads row
  // 3, column 2 and gives 9, v6K. Since the column never exceeds the larger value, the places left
  // out at the end of the rows are not read.
  int result = cpu_arch_table[m - TAG_CPU_ARCH_V6T2][std::min(i, o)];
  *secondary = 0;
  if (result == -1) {
    env.error(env.context, format("%s: conflicting CPU architectures %d/%d", name, o, i));
    return -1;
  }
  // Both sides run on v4T and v6-M, so the pair is written out again as a main and a secondary
  // architecture.
  if (result == v4t_plus_v6m) {
    *secondary = TAG_CPU_ARCH_V6_M;
    return TAG_CPU_ARCH_V4T;
  }
  return result;
}

int arm_attr_arg_type(int tag) {
  // The named tags are exceptions and must be tested before the general rule: from 32 up, odd tags
  // hold strings and even ones integers, and below 32 all but the two CPU names are integers.
  if (tag == Tag_compatibility) return Arm_attr_value::INT_VAL | Arm_attr_value::STR_VAL;
  if (tag == Tag_nodefaults) return Arm_attr_value::INT_VAL | Arm_attr_value::NO_DEFAULT;
  if (tag == Tag_CPU_raw_name || tag == Tag_CPU_name) return Arm_attr_value::STR_VAL;
  if (tag >= 32 && (tag & 1) != 0) return Arm_attr_value::STR_VAL;
  return Arm_attr_value::INT_VAL;
}

// Conformance and nodefaults must precede the rest, so they take positions 4 and 5, and the tags
// from 4 on move back by two. Position 6 gives tag 4 and 65 gives 63. Past nodefaults the shift is
// one, so 66 gives 65, and each tag still comes out once.
int arm_attr_output_order(int position) {
  if (position == 4) return Tag_conformance;
  if (position == 5) return Tag_nodefaults;
  if (position >= 6 && position <= 65) return position - 2;
  if (position == 66 || position == 67) return position - 1;
  return position;
}

// ---------------------------------------------------------------- merge

void arm_attr_take_first(const char* name, Arm_attr_set* out_set, const Arm_attr_merge_env& env) {
  Arm_attr_vendor& out = out_set->vendor[Arm_attr_set::PROCESSOR];
  Arm_attr_value& legacy = out.fixed[Tag_MPextension_use_legacy];
  if (legacy.i == 0) return;
  Arm_attr_value& current = out.fixed[Tag_MPextension_use];
  if (current.i != 0 && current.i != legacy.i)
    env.error(env.context, format("%s has both the current and legacy Tag_MPextension_use attributes", name));
  // The legacy value moves to the current tag and the old place is emptied, so later merges into
  // this set find the value under one tag only.
  copy_attribute(&current, legacy);
  legacy = Arm_attr_value();
}

// Folds one input into the output, so it is called once per input. Conflicts go to the callbacks
// in env and the merge carries on; nothing is returned to tell of them.
void arm_attr_merge(const char* name, const Arm_attr_set& in_set, Arm_attr_set* out_set,
                    const Arm_attr_merge_env& env) {
  const Arm_attr_vendor& in = in_set.vendor[Arm_attr_set::PROCESSOR];
  Arm_attr_vendor& out = out_set->vendor[Arm_attr_set::PROCESSOR];
  const bool warn = env.warn_mismatch;
  auto error = [&](const std::string& text) { env.error(env.context, text); };
  auto warning = [&](const std::string& text) { env.warning(env.context, text); };

  // The float argument convention decides against the number model.
  {
    // This must precede the loop, which raises the output's number model to the larger of the two.
    // If the output has used no floating point so far (model 0), it takes the input's convention.
    // Otherwise 3 yields to any other value: 3 with 1 gives 1, while an input of 1 against an
    // output of 0 is an error.
    const Arm_attr_value& i = in.fixed[Tag_ABI_VFP_args];
    Arm_attr_value& o = out.fixed[Tag_ABI_VFP_args];
    if (i.i != o.i) {
      if (out.fixed[Tag_ABI_FP_number_model].i == 0) {
        o.i = i.i;
      } else if (in.fixed[Tag_ABI_FP_number_model].i != 0) {
        if (o.i == 3)
          o.i = i.i;
        else if (i.i != 3 && warn)
          error(format("%s uses VFP register arguments, output does not", name));
      }
    }
  }

  // The ascending order matters: the architecture, its profile and the use of R9 are already
  // merged when later tags consult them.
  for (int tag = Tag_CPU_raw_name; tag < Arm_attr_vendor::fixed_tags; ++tag) {
    const Arm_attr_value& iv = in.fixed[tag];
    Arm_attr_value& ov = out.fixed[tag];
    // The values before this tag's merge; writing to ov does not change them.
    unsigned i = iv.i, o = ov.i;
    switch (tag) {
      case Tag_CPU_raw_name:
      case Tag_CPU_name:
      case Tag_ABI_VFP_args:
      case Tag_ABI_optimization_goals:
      case Tag_ABI_FP_optimization_goals:
      case Tag_compatibility:
      case Tag_nodefaults:
      case Tag_also_compatible_with:
        // The CPU names and the secondary architecture are settled under Tag_CPU_arch, the float
        // convention above, and compatibility after the loop. For the others the output keeps what
        // it has.
        break;
      case Tag_CPU_arch:
        merge_cpu_arch(name, in, &out, env);
        break;
      case Tag_CPU_arch_profile:
        if (i == o) break;
        // S stands for either A or R and yields to them: S with A gives A. A with M is a conflict,
        // and the output keeps its own letter.
        if (o == 0 || (o == 'S' && (i == 'A' || i == 'R')))
          ov.i = i;
        else if (i != 0 && !(i == 'S' && (o == 'A' || o == 'R')) && warn)
          error(format("conflicting architecture profiles %c/%c", i != 0 ? static_cast<int>(i) : '0',
                       o != 0 ? static_cast<int>(o) : '0'));
        break;
      case Tag_ARM_ISA_use:
      case Tag_THUMB_ISA_use:
      case Tag_WMMX_arch:
      case Tag_Advanced_SIMD_arch:
      case Tag_ABI_FP_rounding:
      case Tag_ABI_FP_exceptions:
      case Tag_ABI_FP_user_exceptions:
      case Tag_ABI_FP_number_model:
      case Tag_CPU_unaligned_access:
      case Tag_FP_HP_extension:
      case Tag_MPextension_use:
      case Tag_T2EE_use:
      case Tag_Virtualization_use:
        ov.i = std::max(i, o);
        break;
      case Tag_FP_arch: {
        // Values above 6 have no entry in the pair table, so the larger number wins. After these
        // two tests both values are valid indexes.
        if (i > 6 && i > o) {
          copy_attribute(&ov, iv);
          break;
        }
        if (i > 6 || o > 6) {
          ov.i = std::max(i, o);
          break;
        }
        // Takes the higher version and the larger register count separately, then finds the value
        // that offers both. Values 3 (version 3, 32 registers) and 6 (version 4, 16) give 5
        // (version 4, 32).
        Fp_arch_pair want{std::max(fp_arch_pairs[i].version, fp_arch_pairs[o].version),
                          std::max(fp_arch_pairs[i].registers, fp_arch_pairs[o].registers)};
        // Stays 0 only when both sides are 0; every other combination has an entry.
        unsigned merged = 0;
        for (unsigned v = 6; v >= 1; --v)
          if (fp_arch_pairs[v].version == want.version && fp_arch_pairs[v].registers == want.registers) {
            merged = v;
            break;
          }
        ov.i = merged;
        break;
      }
      case Tag_PCS_config:
        if (o == 0)
          ov.i = i;
        else if (i != 0 && i != o && warn)
          warning(format("%s: conflicting platform configuration", name));
        break;
      case Tag_ABI_PCS_R9_use:
        // Here 3 agrees with everything and gives way to the other side's value.
        if (i != o && i != 3 && o != 3 && warn) error(format("%s: conflicting use of R9", name));
        if (o == 3) ov.i = i;
        break;
      case Tag_ABI_PCS_RW_data:
        if (i == 2 && in.fixed[Tag_ABI_PCS_R9_use].i != 1 && out.fixed[Tag_ABI_PCS_R9_use].i != 3 && warn)
          error(format("%s: SB relative addressing conflicts with use of R9", name));
        ov.i = std::min(i, o);
        break;
      case Tag_ABI_PCS_RO_data:
      case Tag_ABI_align_preserved:
        ov.i = std::min(i, o);
        break;
      case Tag_ABI_PCS_GOT_use:
      case Tag_ABI_FP_denormal:
      case Tag_ABI_align_needed:
        // Up to 2 the order is 0, 2, 1, so 1 beats 2. Values above 2 go by size: an output of 1
        // with an input of 4 becomes 4.
        if (i > 2) {
          if (o < i) ov.i = i;
        } else if (o <= 2 && small_value_rank(i) > small_value_rank(o)) {
          ov.i = i;
        }
        break;
      case Tag_ABI_PCS_wchar_t:
        // A side with 0 has no say. On a real mismatch the output keeps its size.
        if (o == 0)
          ov.i = i;
        else if (i != 0 && i != o && warn && env.wchar_size_warning)
          warning(format("%s uses %u-byte wchar_t yet the output is to use %u-byte wchar_t; use "
                         "of wchar_t values across objects may fail",
                         name, i, o));
        break;
      case Tag_ABI_enum_size:
        if (i == 0) break;
        // Both 0 and 3 in the output give way; an input of 3 fits whatever the output has.
        if (o == 0 || o == 3)
          ov.i = i;
        else if (i != 3 && i != o && warn && env.enum_size_warning)
          warning(format("%s uses %s enums yet the output is to use %s enums; use of enum values "
                         "across objects may fail",
                         name, arm_attr_enum_size_name(i).c_str(), arm_attr_enum_size_name(o).c_str()));
        break;
      case Tag_ABI_HardFP_use:
        // For 0 to 3 this acts as a bitwise or: 1 and 2 make 3, which a plain maximum would miss.
        ov.i = (i == 1 && o == 2) || (i == 2 && o == 1) ? 3 : std::max(i, o);
        break;
      case Tag_ABI_WMMX_args:
        if (i != o && warn) error(format("%s uses iWMMXt register arguments, output does not", name));
        break;
      case Tag_ABI_FP_16bit_format:
        if (i == 0) break;
        if (o != 0 && o != i && warn) error(format("fp16 format mismatch between %s and output", name));
        ov.i = i;
        break;
      case Tag_DIV_use: {
        // Reads the merged architecture and profile. When one side has 0 and the other 1, the
        // result is 0 if that architecture has division (v7 with M) and 1 if not (v7 with A). A 2
        // on either side gives 2.
        bool allowed = arm_attr_division_allowed(out.fixed[Tag_CPU_arch].i, out.fixed[Tag_CPU_arch_profile].i);
        if (i == o || o > 2) break;
        if ((i == 0 && o == 1) || (i == 1 && o == 0))
          ov.i = allowed ? 0 : 1;
        else if (i == 2 || o == 2)
          ov.i = i > 2 ? o : 2;
        else if (i > 2 && o == 1)
          ov.i = i;
        break;
      }
      case Tag_conformance:
        // Once emptied it stays empty, since a later input with a text differs from it again.
        if (iv.s != ov.s) ov.s.clear();
        break;
      case Tag_MPextension_use_legacy: {
        if (i == 0) break;
        unsigned in_current = in.fixed[Tag_MPextension_use].i;
        if (in_current != 0 && in_current != i)
          error(format("%s has has both the current and legacy Tag_MPextension_use attributes", name));
        // The input's legacy value counts as its current one. Tag_MPextension_use has been merged
        // by now, so only a larger value replaces it.
        Arm_attr_value& current = out.fixed[Tag_MPextension_use];
        if (current.i < i) copy_attribute(&current, iv);
        break;
      }
      default:
        if (ov.has_value())
          report_unknown_tag("output", tag, env);
        else if (iv.has_value())
          report_unknown_tag(name, tag, env);
        // An unknown attribute survives only where both sides agree.
        if (!iv.same_as(ov)) {
          ov.i = 0;
          ov.s.clear();
        }
        break;
    }
    // An attribute that the output did not have takes its type along with its value. The breaks
    // above leave only the switch, so every tag comes through here.
    if (iv.type != 0 && ov.type == 0) ov.type = iv.type;
  }

  check_compatibility_tag(name, in_set, *out_set, env);
  merge_unknown_tags(name, in, &out, env);
}

}  // namespace elf
