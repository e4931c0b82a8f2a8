// The ARM selectors and target descriptions, little- and big-endian, and a
// STAND-IN back end for static links until the ARM back end lands: no PLT,
// GOT or TLS; its relocation pass applies the static relocations below.
#include "layout.h"
#include "object.h"
#include "reloc.h"
#include "symbols.h"
#include "target.h"
#include "target_reloc.h"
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

  using Object_type = Sized_relobj_file<32, big_endian>;
  using Context = Relocation_context<32, big_endian>;

  // A static link needs no GOT, PLT or dynamic relocation, and no section
  // references are recorded for garbage collection.
  void gc_process_relocs(Global_symbol_table*, Output_layout*, Object_type*, unsigned, unsigned,
                         const unsigned char*, size_t, Output_section*, bool, size_t,
                         const unsigned char*) override {}
  void scan_relocs(Global_symbol_table*, Output_layout*, Object_type*, unsigned, unsigned,
                   const unsigned char*, size_t, Output_section*, bool, size_t,
                   const unsigned char*) override {}

  void relocate_section(const Context* context, unsigned sh_type, const unsigned char* relocs,
                        size_t reloc_count, Output_section*, bool needs_special_offset_handling,
                        unsigned char* view, uint32_t view_address, uint64_t view_size,
                        const Reloc_symbol_overrides*) override {
    using Records = elf::Records<32, big_endian>;
    using E = elf::Endian<big_endian>;
    // Places in sections whose pieces moved one by one are not relocated
    // by this stand-in.
    if (needs_special_offset_handling) return;
    Object_type* object = context->object;
    bool rela = sh_type == elf::SHT_RELA;
    unsigned entsize = rela ? elf::Sizes<32>::rela : elf::Sizes<32>::rel;
    unsigned local_count = object->local_symbol_count();
    for (size_t i = 0; i < reloc_count; ++i) {
      elf::Rel rel = Records::rel(relocs + i * entsize, rela);
      if (rel.r_offset >= view_size) {
        object->report_error(_("reloc section %u: relocation %llu has bad offset %llu"),
                             context->reloc_shndx, static_cast<unsigned long long>(i),
                             static_cast<unsigned long long>(rel.r_offset));
        continue;
      }
      if (rel.r_sym >= object->symbol_count()) {
        object->report_error(_("reloc section %u: relocation %llu has bad symbol index %u"),
                             context->reloc_shndx, static_cast<unsigned long long>(i),
                             rel.r_sym);
        continue;
      }
      unsigned char* field = view + rel.r_offset;
      uint64_t room = std::min<uint64_t>(view_size - rel.r_offset, 8);
      uint64_t value = 0;
      int64_t addend = rel.r_addend;
      bool has_addend = rela;
      if (rel.r_sym >= local_count) {
        Global_symbol* gsym = context->symtab->resolve_forwards(object->global_symbol(rel.r_sym));
        if (gsym->is_undefined() && !gsym->is_weak()) {
          object->report_error(_("undefined reference to '%s'"), gsym->readable_name().c_str());
          continue;
        }
        value = symbol_output_value(gsym);
      } else if (rel.r_sym != 0) {
        Local_symbol_value<32>& lv = object->local_symbol(rel.r_sym);
        bool ordinary;
        unsigned shndx = lv.input_shndx(&ordinary);
        if (ordinary && shndx != 0 && !is_real_output_section(object->output_section(shndx))) {
          value = 0;
        } else if (lv.has_output_value()) {
          value = lv.value();
        } else {
          // A piece of a merged section: the addend picks the piece.
          bool word = rel.r_type == elf::R_ARM_ABS32 || rel.r_type == elf::R_ARM_REL32 ||
                      rel.r_type == elf::R_ARM_TARGET1;
          int64_t a = has_addend ? addend : word && room >= 4 ? static_cast<int32_t>(E::r32(field)) : 0;
          value = lv.output_value(object, static_cast<uint32_t>(a));
          if (word || has_addend) {
            addend = 0;
            has_addend = true;
          }
        }
      }
      if (!do_apply_relocation(rel.r_type, field, room,
                               view_address + rel.r_offset, value, addend, has_addend))
        object->report_error(_("unsupported reloc %u in section %u"), rel.r_type,
                             context->data_shndx);
    }
  }

  // -r and --emit-relocs: REL addends of section symbols are rewritten in
  // place by the size of the relocated field.
  struct Field_size {
    static unsigned field_size(unsigned type) {
      switch (type) {
        case elf::R_ARM_NONE:
        case elf::R_ARM_V4BX: return 0;
        case elf::R_ARM_ABS8: return 1;
        case elf::R_ARM_ABS16: return 2;
        default: return 4;
      }
    }
  };
  void scan_relocatable_relocs(Global_symbol_table* symtab, Output_layout* layout,
                               Object_type* object, unsigned data_shndx, unsigned sh_type,
                               const unsigned char* relocs, size_t reloc_count,
                               Output_section* os, bool special, size_t local_count,
                               const unsigned char* locals, Relocatable_reloc_plan* plan) override {
    vantor_assert(sh_type == elf::SHT_REL);
    vantor::scan_relocatable_relocs<32, big_endian, elf::SHT_REL,
                                    Relocatable_output_rules<32, big_endian, elf::SHT_REL,
                                                             Field_size>>(
        symtab, layout, object, data_shndx, relocs, reloc_count, os, special, local_count,
        locals, plan);
  }
  void emit_relocs_scan(Global_symbol_table* symtab, Output_layout* layout, Object_type* object,
                        unsigned data_shndx, unsigned sh_type, const unsigned char* relocs,
                        size_t reloc_count, Output_section* os, bool special,
                        size_t local_count, const unsigned char* locals,
                        Relocatable_reloc_plan* plan) override {
    vantor_assert(sh_type == elf::SHT_REL);
    vantor::scan_relocatable_relocs<32, big_endian, elf::SHT_REL,
                                    Emit_relocs_rules<32, big_endian, elf::SHT_REL>>(
        symtab, layout, object, data_shndx, relocs, reloc_count, os, special, local_count,
        locals, plan);
  }
  void relocate_relocs(const Context* context, unsigned sh_type, const unsigned char* relocs,
                       size_t reloc_count, Output_section* os, uint64_t offset,
                       unsigned char* view, uint32_t view_address, uint64_t view_size,
                       unsigned char* reloc_view, uint64_t reloc_view_size) override {
    vantor_assert(sh_type == elf::SHT_REL);
    vantor::relocate_relocs<32, big_endian, elf::SHT_REL>(context, relocs, reloc_count, os,
                                                          offset, view, view_address,
                                                          view_size, reloc_view,
                                                          reloc_view_size, this);
  }

  // The static relocations of code without PLT, GOT or TLS: absolute and
  // place-relative words, prel31 unwind offsets, ARM and Thumb branches
  // and the MOVW/MOVT pairs.  REL fields carry their addends.
  bool do_apply_relocation(unsigned type, unsigned char* p, uint64_t room, uint64_t address,
                           uint64_t value, int64_t addend, bool has_addend) const {
    using E = elf::Endian<big_endian>;
    if (type == elf::R_ARM_NONE || type == elf::R_ARM_V4BX) return true;
    if (room < 4) return false;
    uint32_t insn = E::r32(p);
    uint32_t s = static_cast<uint32_t>(value), pc = static_cast<uint32_t>(address);
    auto addend_of = [&](int64_t field) { return has_addend ? addend : field; };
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
        E::w32(p, (insn & 0x80000000u) | (v & 0x7fffffffu));
        return true;
      }
      case elf::R_ARM_PC24:
      case elf::R_ARM_CALL:
      case elf::R_ARM_JUMP24: {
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
        if (type == elf::R_ARM_MOVT_ABS) v >>= 16;
        E::w32(p, (insn & 0xfff0f000u) | ((v & 0xf000) << 4) | (v & 0xfff));
        return true;
      }
      case elf::R_ARM_THM_CALL:
      case elf::R_ARM_THM_JUMP24: {
        uint32_t w = thumb_pair();
        uint32_t sign = (w >> 26) & 1, j1 = (w >> 13) & 1, j2 = (w >> 11) & 1;
        uint32_t i1 = ~(j1 ^ sign) & 1, i2 = ~(j2 ^ sign) & 1;
        int32_t field = static_cast<int32_t>((sign << 24) | (i1 << 23) | (i2 << 22) |
                                             (((w >> 16) & 0x3ff) << 12) | ((w & 0x7ff) << 1));
        field = (field << 7) >> 7;
        uint32_t v = s + static_cast<uint32_t>(addend_of(field)) - pc;
        bool to_arm = (s & 1) == 0 && value != 0;
        if (to_arm && type == elf::R_ARM_THM_JUMP24) return false;
        if (to_arm) v = (v + 2) & ~3u;  // BLX: word-aligned target
        sign = (v >> 24) & 1;
        j1 = (~((v >> 23) & 1) ^ sign) & 1;
        j2 = (~((v >> 22) & 1) ^ sign) & 1;
        uint32_t hi = 0xf000 | (sign << 10) | ((v >> 12) & 0x3ff);
        uint32_t lo = (w & 0xd000) | (j1 << 13) | (j2 << 11) | ((v >> 1) & 0x7ff);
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
