// The i386 back end with its IAMCU and Native Client variants: descriptions,
// selectors, the GOT and the relocations of static programs.
//
// STAND-IN: dynamic output (PLT, dynamic relocations, copy relocations,
// -shared and -pie), TLS models other than local-exec, IFUNC and the Native
// Client PLT are not built yet; a link that needs them reports "not
// supported yet" and fails.
#include <cstring>
#include <string>

#include "diagnostics.h"
#include "elf/byteorder.h"
#include "elf/elf.h"
#include "elf/reloc_names.h"
#include "got.h"
#include "layout.h"
#include "nacl.h"
#include "object.h"
#include "options.h"
#include "output.h"
#include "parameters.h"
#include "reloc.h"
#include "reloc_symbol.h"
#include "segments.h"
#include "symbols.h"
#include "target.h"
#include "target_reloc.h"
#include "target_select.h"

namespace vantor {

namespace {

using E = elf::Endian<false>;

[[noreturn]] void fail(const char* function) {
  report_internal_error(__FILE__, __LINE__, function);
}

enum I386_kind { I386_PLAIN, I386_IAMCU, I386_NACL };

template <I386_kind kind>
constexpr Target_description make_i386_description() {
  const bool nacl = kind == I386_NACL;
  return Target_description{
      .address_size = 32,
      .big_endian = false,
      .elf_machine = static_cast<uint16_t>(kind == I386_IAMCU ? elf::EM_IAMCU : elf::EM_386),
      .makes_own_symbols = false,
      .resolves_symbols = false,
      .fills_code_gaps = true,
      .stack_executable_by_default = true,
      .icf_inlines_merge_sections = true,
      .wrap_prefix_char = 0,
      .default_interpreter = nacl ? "/lib/ld-nacl-x86-32.so.1" : "/usr/lib/libc.so.1",
      .default_text_address = nacl ? 0x20000u : 0x08048000u,
      .default_max_page_size = nacl ? 0x10000u : 0x1000u,
      .default_common_page_size = nacl ? 0x10000u : 0x1000u,
      .separate_code_segment = nacl,
      .default_rodata_gap = nacl ? 0x10000000u : 0u,
      .small_common_index = elf::SHN_UNDEF,
      .large_common_index = elf::SHN_UNDEF,
      .small_common_flags = 0,
      .large_common_flags = 0,
      .attributes_section_name = nullptr,
      .attributes_vendor_name = nullptr,
      .default_entry_symbol = "_start",
      .hash_word_bits = 32,
  };
}

template <I386_kind kind>
constexpr Target_description i386_record = make_i386_description<kind>();

const char* i386_reloc_name(unsigned code) {
  const char* name = elf::find_reloc_name(elf::i386_reloc_names, code);
  return name != nullptr ? name : "unknown";
}

std::string i386_code_fill(uint64_t length) {
  static const char nops[16][16] = {
      "",
      "\x90",
      "\x66\x90",
      "\x8d\x76\x00",
      "\x8d\x74\x26\x00",
      "\x90\x8d\x74\x26\x00",
      "\x8d\xb6\x00\x00\x00\x00",
      "\x8d\xb4\x26\x00\x00\x00\x00",
      "\x90\x8d\xb4\x26\x00\x00\x00\x00",
      "\x89\xf6\x8d\xbc\x27\x00\x00\x00\x00",
      "\x8d\x76\x00\x8d\xbc\x27\x00\x00\x00\x00",
      "\x8d\x74\x26\x00\x8d\xbc\x27\x00\x00\x00\x00",
      "\x8d\xb6\x00\x00\x00\x00\x8d\xbf\x00\x00\x00\x00",
      "\x8d\xb6\x00\x00\x00\x00\x8d\xbc\x27\x00\x00\x00\x00",
      "\x8d\xb4\x26\x00\x00\x00\x00\x8d\xbc\x27\x00\x00\x00\x00",
      "\xeb\x0d\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90",
  };
  if (length < 16) return std::string(nops[length], length);
  return x86_jump_fill(length);
}

// The field size of each code, for -r.
struct I386_field_sizes {
  static unsigned field_size(unsigned code) {
    using namespace elf;
    switch (code) {
      case R_386_NONE: case R_386_ZOV_VTINHERIT: case R_386_ZOV_VTENTRY: return 0;
      case R_386_16: case R_386_PC16: return 2;
      case R_386_8: case R_386_PC8: return 1;
      default: return 4;
    }
  }
};

}  // namespace

class Target_i386
    : public Sized_target_with_generic_relocatable<
          32, false, elf::SHT_REL,
          Relocatable_output_rules<32, false, elf::SHT_REL, I386_field_sizes>> {
 public:
  using Got = Output_data_got<32, false>;

  Target_i386() : Target_i386(&i386_record<I386_PLAIN>) {}

  void gc_process_relocs(Global_symbol_table*, Output_layout*, Object_type*, unsigned, unsigned,
                         const unsigned char*, size_t, Output_section*, bool, size_t,
                         const unsigned char*) override {
    // STAND-IN: section garbage collection of i386 objects.
    link_fatal(_("--gc-sections of i386 objects is not supported yet"));
  }
  void scan_relocs(Global_symbol_table* symtab, Output_layout* layout, Object_type* object,
                   unsigned data_shndx, unsigned sh_type, const unsigned char* relocs,
                   size_t reloc_count, Output_section* output_section,
                   bool needs_special_offset_handling, size_t local_symbol_count,
                   const unsigned char* local_symbols) override;
  void relocate_section(const Context* context, unsigned sh_type, const unsigned char* relocs,
                        size_t reloc_count, Output_section* output_section,
                        bool needs_special_offset_handling, unsigned char* view,
                        Address view_address, uint64_t view_size,
                        const Reloc_symbol_overrides* overrides) override;
  unsigned got_entry_count() const override {
    if (got_ == nullptr) return 0;
    if (!got_->is_data_size_valid()) fail("got_entry_count");
    return static_cast<unsigned>(got_->data_size() / 4);
  }
  unsigned plt_entry_count() const override { return 0; }
  unsigned first_plt_entry_offset() const override { return 0; }
  unsigned plt_entry_size() const override { return 0; }

 protected:
  explicit Target_i386(const Target_description* description)
      : Sized_target_with_generic_relocatable<
            32, false, elf::SHT_REL,
            Relocatable_output_rules<32, false, elf::SHT_REL, I386_field_sizes>>(description) {}

  std::string do_code_fill(uint64_t length) const override { return i386_code_fill(length); }
  bool do_abi_defines_symbol(const Global_symbol* s) const override {
    return strcmp(s->name(), "___tls_get_addr") == 0;
  }
  bool do_is_assembler_local_label(const char* name) const override {
    return (name[0] == '.' && name[1] == 'X') || Target::do_is_assembler_local_label(name);
  }
  bool do_supports_safe_icf() const override { return true; }
  void do_finalize_sections(Output_layout* layout, const Input_object_list*,
                            Global_symbol_table* symtab) override {
    layout_ = layout;
    layout->add_target_dynamic_tags(true, got_plt_, nullptr, nullptr, true, false);
    if (parameters->doing_static_link())
      for (const char* name : {"__rel_iplt_start", "__rel_iplt_end"})
        symtab->define_as_constant(name, nullptr, DEFINED_PREDEFINED, 0, 0, elf::STT_NOTYPE,
                                   elf::STB_GLOBAL, elf::STV_HIDDEN, 0, true, false);
  }

 private:
  class Scanner;
  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  void relocate(const Context* context, const elf::Rel& rel, const Global_symbol* gsym,
                const Local_symbol_value<32>* psymval, unsigned char* view, uint64_t view_size,
                uint64_t offset, uint32_t P, bool* skip_call);
  // The TLS block's size, rounded to its alignment.
  uint32_t tls_block_size() const {
    Program_segment* tls = layout_ != nullptr ? layout_->tls_segment() : nullptr;
    if (tls == nullptr) return 0;
    uint64_t align = tls->maximum_alignment();
    uint64_t m = tls->memsz();
    return static_cast<uint32_t>(align > 1 ? (m + align - 1) & ~(align - 1) : m);
  }

  Got* got_ = nullptr;
  Output_data_space* got_plt_ = nullptr;
  Output_layout* layout_ = nullptr;
};

class Target_iamcu : public Target_i386 {
 public:
  Target_iamcu() : Target_i386(&i386_record<I386_IAMCU>) {}
};

class Target_i386_nacl : public Target_i386 {
 public:
  Target_i386_nacl() : Target_i386(&i386_record<I386_NACL>) {}

 protected:
  std::string do_code_fill(uint64_t length) const override { return std::string(length, '\x90'); }
};

Target_i386::Got* Target_i386::got_section(Global_symbol_table* symtab, Output_layout* layout) {
  if (got_ != nullptr) return got_;
  layout_ = layout;
  bool relro = parameters->options().now();
  uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  got_ = new Got();
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_,
                                    relro ? SO_RELRO_LAST : SO_DATA, relro);
  got_plt_ = new Output_data_space(4, "** GOT PLT");
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_plt_, SO_DATA,
                                    false);
  got_plt_->set_space_size(12);
  symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, DEFINED_PREDEFINED, got_plt_, 0,
                                0, elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false,
                                false);
  return got_;
}

// ---------------------------------------------------------------- scanning

void Target_i386::scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                              Object_type* object, unsigned data_shndx, unsigned sh_type,
                              const unsigned char* relocs, size_t reloc_count, Output_section*,
                              bool needs_special_offset_handling, size_t local_symbol_count,
                              const unsigned char* local_symbols) {
  using namespace elf;
  if (sh_type == SHT_RELA) {
    link_error(_("%s: unsupported RELA reloc section"), object->name().c_str());
    return;
  }
  layout_ = layout;
  const bool pic = parameters->options().shared() || parameters->options().pie();
  auto stand_in = [&](unsigned code, const char* what) {
    link_error(_("%s: %s for i386 relocation %s is not supported yet"), object->name().c_str(),
               what, i386_reloc_name(code));
  };
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = Records<32, false>::rel(relocs + i * Sizes<32>::rel, false);
    if (needs_special_offset_handling && !input_offset_is_kept(object, data_shndx, rel.r_offset))
      continue;
    const unsigned code = rel.r_type;
    Global_symbol* gsym = nullptr;
    bool ifunc;
    if (rel.r_sym < local_symbol_count) {
      if (local_symbols == nullptr) fail("scan_relocs");
      bool ordinary;
      unsigned shndx = local_symbol_shndx(object, local_symbols, rel.r_sym, &ordinary);
      if (ordinary && shndx != 0 && shndx >= object->shnum()) {
        object->report_error(_("local symbol %u has bad shndx %u"), rel.r_sym, shndx);
        continue;
      }
      ifunc = object->local_symbol(rel.r_sym).is_ifunc_symbol();
    } else {
      if (rel.r_sym >= object->symbol_count()) {
        object->report_error(_("reloc has bad symbol index %u"), rel.r_sym);
        continue;
      }
      gsym = object->global_symbol(rel.r_sym);
      if (gsym == nullptr) fail("scan_relocs");
      gsym = symtab->resolve_forwards(gsym);
      ifunc = gsym->type() == STT_ZOV_IFUNC;
      if (strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0) got_section(symtab, layout);
    }
    bool dynamic = pic || (gsym != nullptr && (gsym->is_from_dynobj() ||
                                               (gsym->is_undefined() && !gsym->weakly_undefined())));
    if (ifunc && code != R_386_NONE) {
      stand_in(code, "an IFUNC symbol");
      continue;
    }
    switch (code) {
      case R_386_NONE: case R_386_ZOV_VTINHERIT: case R_386_ZOV_VTENTRY:
        break;
      case R_386_32: case R_386_16: case R_386_8: case R_386_PC32: case R_386_PC16:
      case R_386_PC8: case R_386_PLT32:
        // Undefined symbols are reported when relocating.
        if (pic || (gsym != nullptr && gsym->is_from_dynobj()))
          stand_in(code, "a dynamic relocation or PLT entry");
        break;
      case R_386_GOTOFF: case R_386_GOTPC:
        got_section(symtab, layout);
        break;
      case R_386_GOT32: case R_386_GOT32X: {
        if (dynamic) {
          stand_in(code, "a dynamic GOT entry");
          break;
        }
        Got* got = got_section(symtab, layout);
        if (gsym != nullptr)
          got->add_entry_for_global(gsym, I386_PLAIN);
        else
          got->add_entry_for_local(object, rel.r_sym, I386_PLAIN);
        break;
      }
      case R_386_TLS_LE: case R_386_TLS_LE_32: case R_386_TLS_IE: case R_386_TLS_GOTIE:
      case R_386_TLS_GD: case R_386_TLS_LDM: case R_386_TLS_LDO_32:
        layout->set_has_static_tls();
        if (dynamic) stand_in(code, "a TLS model other than local-exec");
        break;
      case R_386_COPY: case R_386_GLOB_DAT: case R_386_JUMP_SLOT: case R_386_RELATIVE:
      case R_386_TLS_TPOFF: case R_386_TLS_DTPMOD32: case R_386_TLS_DTPOFF32:
      case R_386_TLS_TPOFF32: case R_386_TLS_DESC: case R_386_IRELATIVE:
        link_error(_("%s: unexpected reloc %u in object file"), object->name().c_str(), code);
        break;
      default:
        link_error(_("%s: unsupported reloc %u"), object->name().c_str(), code);
        break;
    }
  }
}

// ---------------------------------------------------------------- applying

void Target_i386::relocate(const Context* context, const elf::Rel& rel,
                           const Global_symbol* gsym, const Local_symbol_value<32>* psymval,
                           unsigned char* view, uint64_t view_size, uint64_t offset, uint32_t P,
                           bool* skip_call) {
  using namespace elf;
  auto* object = context->object;
  const unsigned code = rel.r_type;
  auto where = [&]() { return context->describe_location(rel.r_offset); };
  auto error = [&](const char* format, auto... args) {
    std::string w = where();
    link_error_at_location(w.c_str(), format, args...);
  };
  if (*skip_call) {
    *skip_call = false;
    if ((code == R_386_PLT32 || code == R_386_PC32) && gsym != nullptr &&
        strcmp(gsym->name(), "___tls_get_addr") == 0)
      return;
    error("%s", _("missing expected TLS relocation"));
  }
  const unsigned width = I386_field_sizes::field_size(code);
  if (width > 0 && (offset > view_size || view_size - offset < width)) {
    error(_("reloc has bad offset %zu"), static_cast<size_t>(rel.r_offset));
    return;
  }
  unsigned char* place = view + offset;
  auto overflow = [&]() {
    if (gsym != nullptr)
      error(_("relocation overflow: reference to '%s'"), gsym->name());
    else
      error(_("relocation overflow: reference to local symbol %u in %s"), rel.r_sym,
            object->name().c_str());
  };
  auto value = [&](uint32_t addend) { return psymval->output_value(object, addend); };
  auto got_org = [&]() -> uint32_t {
    if (got_plt_ == nullptr) fail("got_plt_section");
    return static_cast<uint32_t>(got_plt_->address());
  };
  auto in_range = [&](uint64_t before, uint64_t after) {
    return offset >= before && offset <= view_size && view_size - offset >= after;
  };
  const uint32_t M = tls_block_size();
  switch (code) {
    case R_386_NONE: case R_386_ZOV_VTINHERIT: case R_386_ZOV_VTENTRY: return;
    case R_386_32: E::w32(place, value(E::r32(place))); return;
    case R_386_PC32: case R_386_PLT32: E::w32(place, value(E::r32(place)) - P); return;
    case R_386_16: {
      uint32_t v = value(static_cast<uint32_t>(static_cast<int16_t>(E::r16(place))));
      E::w16(place, static_cast<uint16_t>(v));
      int32_t sv = static_cast<int32_t>(v);
      if (sv < -32768 || sv > 65535) overflow();
      return;
    }
    case R_386_8: {
      uint32_t v = value(static_cast<uint32_t>(static_cast<int8_t>(*place)));
      *place = static_cast<unsigned char>(v);
      int32_t sv = static_cast<int32_t>(v);
      if (sv < -128 || sv > 255) overflow();
      return;
    }
    case R_386_PC16: {
      int32_t v = static_cast<int32_t>(
          value(static_cast<uint32_t>(static_cast<int16_t>(E::r16(place)))) - P);
      E::w16(place, static_cast<uint16_t>(v));
      if (v < -32768 || v > 32767) overflow();
      return;
    }
    case R_386_PC8: {
      int32_t v = static_cast<int32_t>(value(static_cast<uint32_t>(static_cast<int8_t>(*place))) - P);
      *place = static_cast<unsigned char>(v);
      if (v < -128 || v > 127) overflow();
      return;
    }
    case R_386_GOTOFF: E::w32(place, value(E::r32(place)) - got_org()); return;
    case R_386_GOTPC: E::w32(place, got_org() + E::r32(place) - P); return;
    case R_386_GOT32: case R_386_GOT32X: {
      unsigned off;
      if (gsym != nullptr) {
        if (!gsym->has_got_offset(I386_PLAIN)) fail("got_offset");
        off = gsym->got_offset(I386_PLAIN);
      } else {
        if (!object->local_has_got_entry(rel.r_sym, I386_PLAIN, 0)) fail("got_offset");
        off = object->local_got_offset(rel.r_sym, I386_PLAIN, 0);
      }
      // Relative to .got.plt, which .got ends at.
      E::w32(place, off - static_cast<uint32_t>(got_->data_size()) + E::r32(place));
      return;
    }
    case R_386_TLS_LE: E::w32(place, value(E::r32(place)) - M); return;
    case R_386_TLS_LE_32: E::w32(place, M - value(E::r32(place))); return;
    case R_386_TLS_LDO_32: {
      // In code the module's block starts at the thread pointer minus M.
      bool code_section =
          context->data_shdr != nullptr &&
          (Records<32, false>::shdr(context->data_shdr).sh_flags & SHF_EXECINSTR) != 0;
      E::w32(place, value(E::r32(place)) - (code_section ? M : 0));
      return;
    }
    case R_386_TLS_IE:
    case R_386_TLS_GOTIE: {
      // movl foo@indntpoff, %reg / movl foo@gotntpoff(%base), %reg (or an add)
      // become movl $tpoff, %reg.
      if (!in_range(2, 4)) {
        error("%s", _("TLS relocation out of range"));
        return;
      }
      unsigned char& op = view[offset - 2];
      unsigned char& modrm = view[offset - 1];
      if (code == R_386_TLS_IE && modrm == 0xa1) {
        modrm = 0xb8;  // movl foo@indntpoff, %eax -> movl $tpoff, %eax
      } else if (op == 0x8b) {
        op = 0xc7;
        modrm = static_cast<unsigned char>(0xc0 | ((modrm >> 3) & 7));
      } else if (op == 0x03) {
        op = 0x81;
        modrm = static_cast<unsigned char>(0xc0 | ((modrm >> 3) & 7));
      } else {
        error("%s", _("TLS relocation against invalid instruction"));
      }
      E::w32(place, value(0) - M);
      return;
    }
    case R_386_TLS_GD: {
      // leal foo@tlsgd(,%ebx,1), %eax; call ___tls_get_addr@PLT
      // -> movl %gs:0, %eax; subl $foo@tpoff, %eax
      bool sib = offset >= 3 && view[offset - 2] == 0x04;
      // The form without an index register ends in a nop after the call.
      if (!in_range(sib ? 3 : 2, sib ? 9 : 10)) {
        error("%s", _("TLS relocation out of range"));
        return;
      }
      if (view[offset + 4] != 0xe8) error("%s", _("TLS relocation against invalid instruction"));
      unsigned char* at = sib ? view + offset - 3 : view + offset - 2;
      memcpy(at, "\x65\xa1\x00\x00\x00\x00\x81\xe8", 8);
      E::w32(at + 8, M - value(0));
      *skip_call = true;
      return;
    }
    case R_386_TLS_LDM: {
      // leal foo@tlsldm(%ebx), %eax; call ___tls_get_addr@PLT
      // -> movl %gs:0, %eax; nop; leal 0(%esi,1), %esi
      if (!in_range(2, 9)) {
        error("%s", _("TLS relocation out of range"));
        return;
      }
      memcpy(view + offset - 2, "\x65\xa1\x00\x00\x00\x00\x90\x8d\x74\x26\x00", 11);
      *skip_call = true;
      return;
    }
    default:
      error(_("unsupported reloc %u"), code);
      return;
  }
}

void Target_i386::relocate_section(const Context* context, unsigned sh_type,
                                   const unsigned char* relocs, size_t reloc_count,
                                   Output_section*, bool needs_special_offset_handling,
                                   unsigned char* view, Address view_address, uint64_t view_size,
                                   const Reloc_symbol_overrides*) {
  if (sh_type != elf::SHT_REL) fail("relocate_section");
  Object_type* object = context->object;
  layout_ = context->layout;
  Reloc_symbol_resolver<32, false> resolver(context);
  bool skip_call = false;
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = elf::Records<32, false>::rel(relocs + i * elf::Sizes<32>::rel, false);
    uint64_t offset = rel.r_offset;
    if (needs_special_offset_handling) {
      int64_t out;
      if (!object->find_merge_output_offset(context->data_shndx, static_cast<int64_t>(offset),
                                            &out) ||
          out == -1)
        continue;
      offset = static_cast<uint64_t>(out);
    }
    const Global_symbol* gsym;
    const Local_symbol_value<32>* psymval;
    bool discarded;
    if (!resolver.resolve(rel, &gsym, &psymval, &discarded)) continue;
    if (discarded && (rel.r_type == elf::R_386_GOT32 || rel.r_type == elf::R_386_GOT32X)) continue;
    bool was_skipping = skip_call;
    relocate(context, rel, gsym, psymval, view, view_size, offset,
             static_cast<uint32_t>(view_address + offset), &skip_call);
    if (was_skipping && !skip_call && gsym != nullptr &&
        strcmp(gsym->name(), "___tls_get_addr") == 0)
      continue;
    if (gsym != nullptr) resolver.check_global(rel, gsym);
  }
  if (skip_call) link_error("%s", _("missing expected TLS relocation"));
}

// ---------------------------------------------------------------- selectors

namespace {

class Target_selector_i386 : public Target_selector_freebsd {
 public:
  Target_selector_i386()
      : Target_selector_freebsd(elf::EM_386, 32, false, "elf32-i386", "elf32-i386-freebsd",
                                "elf_i386") {}

 protected:
  Target* do_create_target() override { return new Target_i386; }
};

class Target_selector_i386_nacl
    : public Target_selector_nacl<Target_selector_i386, Target_i386_nacl> {
 public:
  Target_selector_i386_nacl()
      : Target_selector_nacl<Target_selector_i386, Target_i386_nacl>(
            "x86-32", "elf32-i386-nacl", "elf_i386_nacl") {}
};

class Target_selector_iamcu : public Target_selector {
 public:
  Target_selector_iamcu()
      : Target_selector(elf::EM_IAMCU, 32, false, "elf32-iamcu", "elf_iamcu") {}

 protected:
  Target* do_create_target() override { return new Target_iamcu; }
};

Target_selector_i386_nacl target_selector_i386;
Target_selector_iamcu target_selector_iamcu;

}  // namespace

}  // namespace vantor
