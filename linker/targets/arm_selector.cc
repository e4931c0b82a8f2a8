// The ARM selectors and target descriptions, little- and big-endian.  The
// ARM back end builds its target on these.
#include "arm_attributes.h"
#include "target.h"
#include "target_select.h"

namespace vantor {

namespace {

// Patches static ARM and Thumb relocations into section bytes and supplies the constant
// description of a 32-bit ARM target for both byte orders. A selector creates a Target_arm of its
// own byte order, which hands its base class the matching description and answers the calls for
// attribute types, attribute order and relocations. A relocation is applied in place: the addend
// comes from the caller or from the field itself, the sum is formed modulo 2^32, and the result is
// packed back around the untouched opcode bits. A false result means that nothing was written.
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
  int do_attribute_arg_type(int tag) const override {
    return Arm_eabi_attributes::attribute_arg_type(tag);
  }
  int do_attribute_output_order(int i) const override {
    return Arm_eabi_attributes::attribute_output_order(i);
  }

  // The static relocations of code without PLT, GOT or TLS: absolute and
  // place-relative words, prel31 unwind offsets, ARM and Thumb branches
  // and the MOVW/MOVT pairs.  REL fields carry their addends.
  bool do_apply_relocation(unsigned type, unsigned char* p, uint64_t room, uint64_t address,
                           uint64_t value, int64_t addend, bool has_addend) const override {
    using E = elf::Endian<big_endian>;
    // These two types change no bytes, so they succeed before the room is checked, even at the
    // very end of a section.
    if (type == elf::R_ARM_NONE || type == elf::R_ARM_V4BX) return true;
    if (room < 4) return false;
    uint32_t insn = E::r32(p);
    uint32_t s = static_cast<uint32_t>(value), pc = static_cast<uint32_t>(address);
    auto addend_of = [&](int64_t field) { return has_addend ? addend : field; };
    // The first halfword goes in the high half whatever the byte order. A plain 32-bit read would
    // swap the halves on little-endian, so the Thumb cases use this and not insn.
    auto thumb_pair = [&]() { return (uint32_t{E::r16(p)} << 16) | E::r16(p + 2); };
    auto put_thumb_pair = [&](uint32_t v) {
      E::w16(p, static_cast<uint16_t>(v >> 16));
      E::w16(p + 2, static_cast<uint16_t>(v));
    };
    switch (type) {
      case elf::R_ARM_ABS32:
      case elf::R_ARM_TARGET1:
        E::w32(p, s + static_cast<uint32_t>(addend_of(static_cast<int32_t>(insn))));
        return true;
      case elf::R_ARM_REL32:
        E::w32(p, s + static_cast<uint32_t>(addend_of(static_cast<int32_t>(insn))) - pc);
        return true;
      case elf::R_ARM_PREL31: {
        int64_t a = addend_of(static_cast<int32_t>(insn << 1) >> 1);
        uint32_t v = s + static_cast<uint32_t>(a) - pc;
        // Bit 31 is not part of the offset and is kept as it was found.
        E::w32(p, (insn & 0x80000000u) | (v & 0x7fffffffu));
        return true;
      }
      case elf::R_ARM_PC24:
      case elf::R_ARM_CALL:
      case elf::R_ARM_JUMP24: {
        // The shifts sign-extend the 24-bit word count and multiply it by 4 in one go: 0xeafffffe
        // gives 0xfffffe00 >> 6, which is -8, the usual ARM pc bias.
        int64_t a = addend_of(static_cast<int32_t>(insn << 8) >> 6);
        uint32_t v = s + static_cast<uint32_t>(a) - pc;
        if ((s & 1) != 0) return false;  // interworking needs a stub
        E::w32(p, (insn & 0xff000000u) | ((v >> 2) & 0x00ffffffu));
        return true;
      }
      case elf::R_ARM_MOVW_ABS_NC:
      case elf::R_ARM_MOVT_ABS: {
        int64_t field = static_cast<int16_t>(((insn >> 4) & 0xf000) | (insn & 0xfff));
        uint32_t v = s + static_cast<uint32_t>(addend_of(field));
        // The addend is added before the shift, so a carry out of the low half reaches MOVT. For a
        // sum of 0x12345678, MOVW stores 0x5678 and MOVT 0x1234.
        if (type == elf::R_ARM_MOVT_ABS) v >>= 16;
        E::w32(p, (insn & 0xfff0f000u) | ((v & 0xf000) << 4) | (v & 0xfff));
        return true;
      }
      case elf::R_ARM_THM_CALL:
      case elf::R_ARM_THM_JUMP24: {
        uint32_t w = thumb_pair();
        uint32_t sign = (w >> 26) & 1, j1 = (w >> 13) & 1, j2 = (w >> 11) & 1;
        // J1 and J2 hold the top offset bits inverted and xored with the sign. 0xf7fffffe has all
        // three set, so i1 and i2 are 1 and the field sign-extends from bit 24 to -4.
        uint32_t i1 = ~(j1 ^ sign) & 1, i2 = ~(j2 ^ sign) & 1;
        int32_t field = static_cast<int32_t>((sign << 24) | (i1 << 23) | (i2 << 22) |
                                             (((w >> 16) & 0x3ff) << 12) | ((w & 0x7ff) << 1));
        field = (field << 7) >> 7;
        uint32_t v = s + static_cast<uint32_t>(addend_of(field)) - pc;
        // An even, nonzero value is taken as ARM code. Zero does not count, so a call to it keeps
        // the BL form.
        bool to_arm = (s & 1) == 0 && value != 0;
        if (to_arm && type == elf::R_ARM_THM_JUMP24) return false;
        if (to_arm) v = (v + 2) & ~3u;  // BLX: word-aligned target
        sign = (v >> 24) & 1;
        j1 = (~((v >> 23) & 1) ^ sign) & 1;
        j2 = (~((v >> 22) & 1) ^ sign) & 1;
        uint32_t hi = 0xf000 | (sign << 10) | ((v >> 12) & 0x3ff);
        uint32_t lo = (w & 0xd000) | (j1 << 13) | (j2 << 11) | ((v >> 1) & 0x7ff);
        // Bit 12 of the second halfword tells BL (set) from BLX (clear), so a call changes form to
        // suit its destination. A jump has no such form, which is why it was refused above.
        if (type == elf::R_ARM_THM_CALL) lo = to_arm ? (lo & ~0x1000u) : (lo | 0x1000u);
        put_thumb_pair((hi << 16) | lo);
        return true;
      }
      case elf::R_ARM_THM_MOVW_ABS_NC:
      case elf::R_ARM_THM_MOVT_ABS: {
        uint32_t w = thumb_pair();
        int64_t field = static_cast<int16_t>(((w >> 4) & 0xf000) | ((w >> 15) & 0x800) |
                                             ((w >> 4) & 0x700) | (w & 0xff));
        uint32_t v = s + static_cast<uint32_t>(addend_of(field));
        if (type == elf::R_ARM_THM_MOVT_ABS) v >>= 16;
        w = (w & 0xfbf08f00u) | ((v & 0xf000) << 4) | ((v & 0x800) << 15) |
            ((v & 0x700) << 4) | (v & 0xff);
        put_thumb_pair(w);
        return true;
      }
      default: return false;
    }
  }
};

template <bool big_endian>
class Target_selector_arm : public Target_selector {
 public:
  // Both byte orders share one machine number and word size, so the byte order and the names are
  // what tell the two selectors apart.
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
