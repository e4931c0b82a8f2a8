// The ARM selectors and target descriptions, little- and big-endian.  The
// ARM back end builds its target on these.
#include "target.h"
#include "target_select.h"

namespace vantor {

namespace {

template <bool big_endian>
struct Arm_description {
  static constexpr Target_description value = {
      .address_size = 32,
      .big_endian = big_endian,
      .elf_machine = elf::EM_ARM,
      .makes_own_symbols = false,
      .resolves_symbols = false,
      .fills_code_gaps = false,
      .stack_executable_by_default = true,
      .icf_inlines_merge_sections = false,
      .wrap_prefix_char = 0,
      .default_interpreter = "/usr/lib/libc.so.1",
      .default_text_address = 0x8000,
      .default_max_page_size = 0x1000,
      .default_common_page_size = 0x1000,
      .separate_code_segment = false,
      .default_rodata_gap = 0,
      .small_common_index = elf::SHN_UNDEF,
      .large_common_index = elf::SHN_UNDEF,
      .small_common_flags = 0,
      .large_common_flags = 0,
      .attributes_section_name = ".ARM.attributes",
      .attributes_vendor_name = "aeabi",
      .default_entry_symbol = "_start",
      .hash_word_bits = 32,
  };
};

template <bool big_endian>
class Target_arm : public Sized_target<32, big_endian> {
 public:
  Target_arm() : Sized_target<32, big_endian>(&Arm_description<big_endian>::value) {}

 protected:
  // The EABI's rule: the CPU names and the conformance and also-compatible
  // texts are strings, the compatibility tag is both, other tags below 32
  // are integers, and above it odd tags are strings.
  int do_attribute_arg_type(int tag) const override {
    if (tag == 32) return 3;
    if (tag == 4 || tag == 5 || tag == 65 || tag == 67) return 2;
    if (tag < 32) return 1;
    return (tag & 1) != 0 ? 2 : 1;
  }
};

template <bool big_endian>
class Target_selector_arm : public Target_selector {
 public:
  Target_selector_arm()
      : Target_selector(elf::EM_ARM, 32, big_endian,
                        big_endian ? "elf32-bigarm" : "elf32-littlearm",
                        big_endian ? "armelfb" : "armelf") {}

 protected:
  Target* do_create_target() override { return new Target_arm<big_endian>; }
};

Target_selector_arm<false> target_selector_arm;
Target_selector_arm<true> target_selector_armbe;

}  // namespace

}  // namespace vantor
