// The x86-64 back end, in its 64-bit and x32 forms and their Native Client
// variants: descriptions, selectors, the GOT, relocation scanning and
// application with the GOT-load and TLS rewrites.
//
// STAND-IN: dynamic output (PLT, dynamic relocations, copy relocations,
// -shared, -pie and links against shared objects) is not built yet; a link
// that needs it reports "not supported yet" and fails.
#include <cstring>
#include <string>

#include "diagnostics.h"
#include "elf/byteorder.h"
#include "elf/elf.h"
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

template <int size, bool nacl>
constexpr Target_description make_x86_64_description() {
  return Target_description{
      .address_size = size,
      .big_endian = false,
      .elf_machine = elf::EM_X86_64,
      .makes_own_symbols = false,
      .resolves_symbols = false,
      .fills_code_gaps = true,
      .stack_executable_by_default = true,
      .icf_inlines_merge_sections = true,
      .wrap_prefix_char = 0,
      .default_interpreter = nacl ? (size == 64 ? "/lib64/ld-nacl-x86-64.so.1"
                                                : "/lib/ld-nacl-x86-64.so.1")
                                  : (size == 64 ? "/lib/ld64.so.1" : "/libx32/ldx32.so.1"),
      .default_text_address = nacl ? 0x20000u : 0x400000u,
      .default_max_page_size = nacl ? 0x10000u : 0x1000u,
      .default_common_page_size = nacl ? 0x10000u : 0x1000u,
      .separate_code_segment = nacl,
      .default_rodata_gap = nacl ? 0x10000000u : 0u,
      .small_common_index = elf::SHN_UNDEF,
      .large_common_index = 0xff02,  // SHN_X86_64_LCOMMON
      .small_common_flags = 0,
      .large_common_flags = elf::SHF_X86_64_LARGE,
      .attributes_section_name = nullptr,
      .attributes_vendor_name = nullptr,
      .default_entry_symbol = "_start",
      .hash_word_bits = 32,
  };
}

template <int size, bool nacl>
constexpr Target_description x86_64_record = make_x86_64_description<size, nacl>();

// GOT entry kinds.
enum Got_kind : unsigned { GOT_PLAIN = 0, GOT_TP_OFFSET = 1, GOT_MODULE_PAIR = 2, GOT_TLS_DESC = 3 };

// The answer of the TLS model choice.
enum Tls_relax { TLS_NONE = 0, TLS_TO_LOCAL_EXEC = 2, TLS_TO_INITIAL_EXEC = 3 };

// Reference flags of each code from 1 to 42 (absolute 1, relative 2, TLS 4,
// call 8); 0 for codes that make no reference a symbol could need.
int x86_64_reference_flags(unsigned code) {
  using namespace elf;
  switch (code) {
    case R_X86_64_64: case R_X86_64_32: case R_X86_64_32S: case R_X86_64_16: case R_X86_64_8:
      return 1;
    case R_X86_64_PC32: case R_X86_64_PC16: case R_X86_64_PC8: case R_X86_64_PC64:
    case R_X86_64_GOTPC32: case R_X86_64_GOTPC64: case R_X86_64_GOTOFF64:
      return 2;
    case R_X86_64_PLT32: case R_X86_64_PLTOFF64:
      return 2 | 8;
    case R_X86_64_GOT32: case R_X86_64_GOTPCREL: case R_X86_64_GOT64: case R_X86_64_GOTPCREL64:
    case R_X86_64_GOTPLT64: case R_X86_64_GOTPCRELX: case R_X86_64_REX_GOTPCRELX:
      return 1;
    case R_X86_64_TLSGD: case R_X86_64_TLSLD: case R_X86_64_DTPOFF32: case R_X86_64_GOTTPOFF:
    case R_X86_64_TPOFF32: case R_X86_64_DTPOFF64: case R_X86_64_GOTPC32_TLSDESC:
    case R_X86_64_TLSDESC_CALL:
      return 4;
    default: return 0;
  }
}

bool position_independent() {
  const General_options& o = parameters->options();
  return o.shared() || o.pie();
}

// The symbol is defined here and cannot be preempted.
bool is_local_definition(const Global_symbol* s) {
  if (s->is_undefined() || s->is_from_dynobj()) return false;
  if (s->origin() == ORIGIN_OBJECT) {
    bool ordinary;
    if (s->shndx(&ordinary) == elf::SHN_UNDEF && ordinary) return false;
  }
  return !s->is_preemptible();
}

// The TLS model a reference ends up with.
Tls_relax optimize_tls_reloc(bool is_final, unsigned code) {
  if (parameters->options().shared()) return TLS_NONE;
  switch (code) {
    case elf::R_X86_64_TLSGD:
    case elf::R_X86_64_GOTPC32_TLSDESC:
    case elf::R_X86_64_TLSDESC_CALL:
      return is_final ? TLS_TO_LOCAL_EXEC : TLS_TO_INITIAL_EXEC;
    case elf::R_X86_64_TLSLD: return TLS_TO_LOCAL_EXEC;
    case elf::R_X86_64_DTPOFF32:
    case elf::R_X86_64_DTPOFF64: return TLS_TO_LOCAL_EXEC;
    case elf::R_X86_64_GOTTPOFF: return is_final ? TLS_TO_LOCAL_EXEC : TLS_NONE;
    case elf::R_X86_64_TPOFF32: return TLS_TO_LOCAL_EXEC;
    default: return TLS_NONE;
  }
}

// A link that needs what this back end does not make yet.
void report_dynamic_stand_in(const Relobj* object, unsigned code, const char* what) {
  link_error(_("%s: %s for x86-64 relocation %u is not supported yet"), object->name().c_str(),
             what, code);
}

// The codes that only linked output holds.
bool is_output_only_code(unsigned code) {
  using namespace elf;
  switch (code) {
    case R_X86_64_COPY: case R_X86_64_GLOB_DAT: case R_X86_64_JUMP_SLOT: case R_X86_64_RELATIVE:
    case R_X86_64_DTPMOD64: case R_X86_64_TPOFF64: case R_X86_64_TLSDESC: case R_X86_64_IRELATIVE:
      return true;
    default: return false;
  }
}

// The fill of a gap in code: one long nop below 16 bytes, a jump over nops
// from 16 bytes up.
std::string x86_64_code_fill(uint64_t length) {
  static const char nops[16][16] = {
      "",
      "\x90",
      "\x66\x90",
      "\x0f\x1f\x00",
      "\x0f\x1f\x40\x00",
      "\x0f\x1f\x44\x00\x00",
      "\x66\x0f\x1f\x44\x00\x00",
      "\x0f\x1f\x80\x00\x00\x00\x00",
      "\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x66\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x66\x66\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
  };
  if (length < 16) return std::string(nops[length], length);
  std::string s(length, '\x90');
  unsigned char jump[5] = {0xe9};
  E::w32(jump + 1, static_cast<uint32_t>(length - 5));
  s.replace(0, 5, reinterpret_cast<const char*>(jump), 5);
  return s;
}

}  // namespace

template <int size>
class Target_x86_64 : public Sized_target<size, false> {
 public:
  using Address = typename Sized_target<size, false>::Address;
  using Context = typename Sized_target<size, false>::Context;
  using Object_type = typename Sized_target<size, false>::Object_type;
  using Got = Output_data_got<64, false>;

  Target_x86_64() : Target_x86_64(&x86_64_record<size, false>) {}

  void gc_process_relocs(Global_symbol_table*, Output_layout*, Object_type*, unsigned, unsigned,
                         const unsigned char*, size_t, Output_section*, bool, size_t,
                         const unsigned char*) override {
    // STAND-IN: section garbage collection of x86-64 objects.
    link_fatal(_("--gc-sections of x86-64 objects is not supported yet"));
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
  void scan_relocatable_relocs(Global_symbol_table* symtab, Output_layout* layout,
                               Object_type* object, unsigned data_shndx, unsigned sh_type,
                               const unsigned char* relocs, size_t reloc_count,
                               Output_section* output_section,
                               bool needs_special_offset_handling, size_t local_symbol_count,
                               const unsigned char* local_symbols,
                               Relocatable_reloc_plan* plan) override {
    if (sh_type != elf::SHT_RELA) fail("scan_relocatable_relocs");
    vantor::scan_relocatable_relocs<size, false, elf::SHT_RELA,
                                    Relocatable_output_rules<size, false, elf::SHT_RELA, No_sizes>>(
        symtab, layout, object, data_shndx, relocs, reloc_count, output_section,
        needs_special_offset_handling, local_symbol_count, local_symbols, plan);
  }
  void emit_relocs_scan(Global_symbol_table* symtab, Output_layout* layout, Object_type* object,
                        unsigned data_shndx, unsigned sh_type, const unsigned char* relocs,
                        size_t reloc_count, Output_section* output_section,
                        bool needs_special_offset_handling, size_t local_symbol_count,
                        const unsigned char* local_symbols, Relocatable_reloc_plan* plan) override {
    if (sh_type != elf::SHT_RELA) fail("emit_relocs_scan");
    vantor::scan_relocatable_relocs<size, false, elf::SHT_RELA,
                                    Emit_relocs_rules<size, false, elf::SHT_RELA>>(
        symtab, layout, object, data_shndx, relocs, reloc_count, output_section,
        needs_special_offset_handling, local_symbol_count, local_symbols, plan);
  }
  void relocate_relocs(const Context* context, unsigned sh_type, const unsigned char* relocs,
                       size_t reloc_count, Output_section* output_section, uint64_t offset,
                       unsigned char* view, Address view_address, uint64_t view_size,
                       unsigned char* reloc_view, uint64_t reloc_view_size) override {
    if (sh_type != elf::SHT_RELA) fail("relocate_relocs");
    vantor::relocate_relocs<size, false, elf::SHT_RELA>(context, relocs, reloc_count,
                                                         output_section, offset, view,
                                                         view_address, view_size, reloc_view,
                                                         reloc_view_size, this);
  }

  unsigned got_entry_count() const override {
    if (got_ == nullptr) return 0;
    if (!got_->is_data_size_valid()) fail("got_entry_count");
    return static_cast<unsigned>(got_->data_size() / 8);
  }
  unsigned plt_entry_count() const override { return 0; }
  unsigned first_plt_entry_offset() const override { return 0; }
  unsigned plt_entry_size() const override { return 0; }
  unsigned got_slot_bytes() const override { return 8; }

  unsigned reloc_symbol_of(const unsigned char* entry) const override {
    if constexpr (size == 32)
      return E::r32(entry + 4) >> 8;
    else
      return static_cast<unsigned>(E::r64(entry + 8) >> 32);
  }

 protected:
  explicit Target_x86_64(const Target_description* description)
      : Sized_target<size, false>(description) {}

  void do_note_new_output_section(Output_section* os) override {
    if ((os->flags() & elf::SHF_X86_64_LARGE) != 0) os->set_is_large_section();
  }
  void do_finalize_sections(Output_layout* layout, const Input_object_list*,
                            Global_symbol_table* symtab) override;
  std::string do_code_fill(uint64_t length) const override { return x86_64_code_fill(length); }
  bool do_abi_defines_symbol(const Global_symbol* s) const override {
    return strcmp(s->name(), "__tls_get_addr") == 0;
  }
  bool do_supports_safe_icf() const override { return true; }
  uint64_t do_ehframe_datarel_base() const override {
    if (global_offset_table_ == nullptr) fail("do_ehframe_datarel_base");
    return symbol_output_value(global_offset_table_);
  }
  // A GOT word of a static TLS symbol holds its offset from the thread
  // pointer.
  int64_t do_tls_offset_for_global(Global_symbol*, unsigned) const override {
    return -static_cast<int64_t>(tls_block_size());
  }
  int64_t do_tls_offset_for_local(const Relobj*, unsigned, unsigned) const override {
    return -static_cast<int64_t>(tls_block_size());
  }

 private:
  struct No_sizes {
    static unsigned field_size(unsigned) { return 0; }
  };
  class Scanner;
  class Applier;

  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  // The size of .got, which ends where GOT-relative values count from.
  uint64_t got_size() const { return got_ != nullptr ? got_->data_size() : 0; }
  // M: the size of the TLS block the thread pointer ends.
  uint64_t tls_block_size() const {
    Program_segment* tls = tls_layout_ != nullptr ? tls_layout_->tls_segment() : nullptr;
    if (tls == nullptr) return 0;
    uint64_t align = tls->maximum_alignment();
    uint64_t m = tls->memsz();
    return align > 1 ? (m + align - 1) & ~(align - 1) : m;
  }

  Got* got_ = nullptr;
  Output_data_space* got_plt_ = nullptr;
  Global_symbol* global_offset_table_ = nullptr;
  Output_layout* tls_layout_ = nullptr;
};

template <int size>
class Target_x86_64_nacl : public Target_x86_64<size> {
 public:
  Target_x86_64_nacl() : Target_x86_64<size>(&x86_64_record<size, true>) {}

 protected:
  std::string do_code_fill(uint64_t length) const override { return std::string(length, '\x90'); }
};

// ---------------------------------------------------------------- GOT

template <int size>
typename Target_x86_64<size>::Got* Target_x86_64<size>::got_section(Global_symbol_table* symtab,
                                                                     Output_layout* layout) {
  if (got_ != nullptr) return got_;
  tls_layout_ = layout;
  bool relro = parameters->options().now();
  Section_order_class order = relro ? SO_RELRO_LAST : SO_DATA;
  uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  got_ = new Got();
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_, order, relro);
  // .got.plt starts with three reserved words; GOT-relative values count
  // from there.
  got_plt_ = new Output_data_space(8, "** GOT PLT");
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_plt_, SO_DATA,
                                    false);
  got_plt_->set_space_size(24);
  global_offset_table_ = symtab->define_in_output_data(
      "_GLOBAL_OFFSET_TABLE_", nullptr, DEFINED_PREDEFINED, got_plt_, 0, 0, elf::STT_OBJECT,
      elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  return got_;
}

template <int size>
void Target_x86_64<size>::do_finalize_sections(Output_layout* layout, const Input_object_list*,
                                               Global_symbol_table* symtab) {
  tls_layout_ = layout;
  layout->add_target_dynamic_tags(false, got_plt_, nullptr, nullptr, true, false);
  if (parameters->doing_static_link()) {
    // Without IRELATIVE relocations the table the start code walks is empty.
    for (const char* name : {"__rela_iplt_start", "__rela_iplt_end"})
      symtab->define_as_constant(name, nullptr, DEFINED_PREDEFINED, 0, 0, elf::STT_NOTYPE,
                                 elf::STB_GLOBAL, elf::STV_HIDDEN, 0, true, false);
  }
}

// ---------------------------------------------------------------- scanning

template <int size>
class Target_x86_64<size>::Scanner {
 public:
  Scanner(Target_x86_64* target, Global_symbol_table* symtab, Output_layout* layout,
          Object_type* object)
      : target_(target), symtab_(symtab), layout_(layout), object_(object) {}

  // The section's bytes before a GOT load, read when first asked.
  unsigned char byte_before(unsigned shndx, uint64_t offset, unsigned n) {
    if (contents_ == nullptr) {
      section_size_ = object_->elf_reader().section_size(shndx);
      contents_ = object_->section_bytes(shndx, &section_size_, true);
    }
    if (offset < n || offset - n >= section_size_) return 0;
    return contents_[offset - n];
  }

  void local(unsigned data_shndx, const elf::Rel& rel, const Local_symbol_value<size>& lv);
  void global(unsigned data_shndx, const elf::Rel& rel, Global_symbol* gsym);

 private:
  void tls_common(unsigned code, bool is_final) {
    Tls_relax relax = optimize_tls_reloc(is_final, code);
    if (code != elf::R_X86_64_DTPOFF32 && code != elf::R_X86_64_DTPOFF64)
      layout_->set_has_static_tls();
    if (relax != TLS_TO_LOCAL_EXEC)
      report_dynamic_stand_in(object_, code, "a TLS model other than local-exec");
  }

  Target_x86_64* target_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Object_type* object_;
  const unsigned char* contents_ = nullptr;
  uint64_t section_size_ = 0;
};

template <int size>
void Target_x86_64<size>::Scanner::local(unsigned data_shndx, const elf::Rel& rel,
                                         const Local_symbol_value<size>& lv) {
  using namespace elf;
  unsigned code = rel.r_type;
  switch (code) {
    case R_X86_64_NONE: case R_X86_64_ZOV_VTINHERIT: case R_X86_64_ZOV_VTENTRY:
    case R_X86_64_PC32: case R_X86_64_PC32_BND: case R_X86_64_PLT32: case R_X86_64_PLT32_BND:
    case R_X86_64_PC16: case R_X86_64_PC8: case R_X86_64_PC64:
      break;
    case R_X86_64_64: case R_X86_64_32: case R_X86_64_32S: case R_X86_64_16: case R_X86_64_8:
      if (position_independent()) report_dynamic_stand_in(object_, code, "a dynamic relocation");
      break;
    case R_X86_64_GOTPC32: case R_X86_64_GOTPC64: case R_X86_64_GOTOFF64: case R_X86_64_PLTOFF64:
      target_->got_section(symtab_, layout_);
      break;
    case R_X86_64_GOTPCREL: case R_X86_64_GOTPCRELX: case R_X86_64_REX_GOTPCRELX:
      // A load of the address becomes a lea and needs no GOT entry.
      if (rel.r_offset >= 2 && byte_before(data_shndx, rel.r_offset, 2) == 0x8b &&
          !lv.is_ifunc_symbol()) {
        target_->got_section(symtab_, layout_);
        break;
      }
      [[fallthrough]];
    case R_X86_64_GOT32: case R_X86_64_GOT64: case R_X86_64_GOTPCREL64: case R_X86_64_GOTPLT64: {
      if (lv.is_ifunc_symbol()) {
        report_dynamic_stand_in(object_, code, "an IFUNC symbol");
        break;
      }
      Got* got = target_->got_section(symtab_, layout_);
      got->add_entry_for_local(object_, rel.r_sym, GOT_PLAIN);
      if (position_independent()) report_dynamic_stand_in(object_, code, "a dynamic relocation");
      break;
    }
    case R_X86_64_TLSGD: case R_X86_64_TLSLD: case R_X86_64_DTPOFF32: case R_X86_64_DTPOFF64:
    case R_X86_64_GOTTPOFF: case R_X86_64_TPOFF32: case R_X86_64_GOTPC32_TLSDESC:
    case R_X86_64_TLSDESC_CALL:
      tls_common(code, !parameters->options().shared());
      break;
    default:
      if (is_output_only_code(code)) {
        link_error(_("%s: unexpected reloc %u in object file"), object_->name().c_str(), code);
        break;
      }
      link_error(_("%s: unsupported reloc %u against local symbol"), object_->name().c_str(),
                 code);
      break;
  }
}

template <int size>
void Target_x86_64<size>::Scanner::global(unsigned data_shndx, const elf::Rel& rel,
                                          Global_symbol* gsym) {
  using namespace elf;
  unsigned code = rel.r_type;
  if (target_->got_ == nullptr && strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
    target_->got_section(symtab_, layout_);
  if (gsym->type() == STT_ZOV_IFUNC && x86_64_reference_flags(code) != 0) {
    // STAND-IN: IFUNC through an IRELATIVE PLT entry.
    report_dynamic_stand_in(object_, code, "an IFUNC symbol");
    return;
  }
  int flags = x86_64_reference_flags(code);
  switch (code) {
    case R_X86_64_NONE: case R_X86_64_ZOV_VTINHERIT: case R_X86_64_ZOV_VTENTRY:
      break;
    case R_X86_64_64: case R_X86_64_32: case R_X86_64_32S: case R_X86_64_16: case R_X86_64_8:
    case R_X86_64_PC32: case R_X86_64_PC32_BND: case R_X86_64_PC16: case R_X86_64_PC8:
    case R_X86_64_PC64:
      if (gsym->requires_dynamic_reloc(flags) || gsym->is_from_dynobj())
        report_dynamic_stand_in(object_, code, "a dynamic relocation");
      break;
    case R_X86_64_PLT32: case R_X86_64_PLT32_BND:
      if (gsym->value_known_at_link_time() || gsym->weakly_undefined()) break;
      if (!is_local_definition(gsym)) report_dynamic_stand_in(object_, code, "a PLT entry");
      break;
    case R_X86_64_GOTPC32: case R_X86_64_GOTPC64: case R_X86_64_GOTOFF64: case R_X86_64_PLTOFF64:
      target_->got_section(symtab_, layout_);
      break;
    case R_X86_64_GOTPCREL: case R_X86_64_GOTPCRELX: case R_X86_64_REX_GOTPCRELX: {
      bool shared = parameters->options().shared();
      if (rel.r_offset >= 2 && is_local_definition(gsym) &&
          gsym->origin() == ORIGIN_OBJECT && strcmp(gsym->name(), "_DYNAMIC") != 0 &&
          !(shared && gsym->visibility() == STV_PROTECTED)) {
        unsigned char op = byte_before(data_shndx, rel.r_offset, 2);
        unsigned char modrm = byte_before(data_shndx, rel.r_offset, 1);
        if (op == 0x8b ||
            (code == R_X86_64_GOTPCRELX && op == 0xff && (modrm == 0x15 || modrm == 0x25))) {
          target_->got_section(symtab_, layout_);
          break;
        }
      }
      [[fallthrough]];
    }
    case R_X86_64_GOT32: case R_X86_64_GOT64: case R_X86_64_GOTPCREL64: case R_X86_64_GOTPLT64: {
      Got* got = target_->got_section(symtab_, layout_);
      if (gsym->value_known_at_link_time() ||
          (!position_independent() && is_local_definition(gsym))) {
        got->add_entry_for_global(gsym, GOT_PLAIN);
        break;
      }
      if (gsym->weakly_undefined() && !position_independent()) {
        got->add_entry_for_global(gsym, GOT_PLAIN);
        break;
      }
      report_dynamic_stand_in(object_, code, "a dynamic GOT entry");
      break;
    }
    case R_X86_64_TLSGD: case R_X86_64_TLSLD: case R_X86_64_DTPOFF32: case R_X86_64_DTPOFF64:
    case R_X86_64_GOTTPOFF: case R_X86_64_TPOFF32: case R_X86_64_GOTPC32_TLSDESC:
    case R_X86_64_TLSDESC_CALL:
      tls_common(code, gsym->value_known_at_link_time());
      break;
    default:
      if (is_output_only_code(code)) {
        link_error(_("%s: unexpected reloc %u in object file"), object_->name().c_str(), code);
        break;
      }
      link_error(_("%s: unsupported reloc %u against global symbol %s"), object_->name().c_str(),
                 code, gsym->readable_name().c_str());
      break;
  }
}

template <int size>
void Target_x86_64<size>::scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                      Object_type* object, unsigned data_shndx, unsigned sh_type,
                                      const unsigned char* relocs, size_t reloc_count,
                                      Output_section*, bool needs_special_offset_handling,
                                      size_t local_symbol_count,
                                      const unsigned char* local_symbols) {
  if (sh_type == elf::SHT_REL) {
    link_error(_("%s: unsupported REL reloc section"), object->name().c_str());
    return;
  }
  tls_layout_ = layout;
  using Records = elf::Records<size, false>;
  constexpr unsigned entsize = elf::Sizes<size>::rela;
  Scanner scanner(this, symtab, layout, object);
  const size_t symbol_count = object->symbol_count();
  const unsigned shnum = object->shnum();
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = Records::rel(relocs + i * entsize, true);
    if (needs_special_offset_handling && !input_offset_is_kept(object, data_shndx, rel.r_offset))
      continue;
    if (rel.r_sym < local_symbol_count) {
      if (local_symbols == nullptr) fail("scan_relocs");
      bool ordinary;
      unsigned shndx = local_symbol_shndx(object, local_symbols, rel.r_sym, &ordinary);
      if (ordinary && shndx != 0) {
        if (shndx >= shnum) {
          object->report_error(_("local symbol %u has bad shndx %u"), rel.r_sym, shndx);
          continue;
        }
        if (!object->is_section_included(shndx) && !symtab->section_was_folded(object, shndx))
          continue;
      }
      scanner.local(data_shndx, rel, object->local_symbol(rel.r_sym));
    } else {
      if (rel.r_sym >= symbol_count) {
        object->report_error(_("reloc has bad symbol index %u"), rel.r_sym);
        continue;
      }
      Global_symbol* gsym = object->global_symbol(rel.r_sym);
      if (gsym == nullptr) fail("scan_relocs");
      scanner.global(data_shndx, rel, symtab->resolve_forwards(gsym));
    }
  }
}

// ---------------------------------------------------------------- applying

namespace {

// How many bytes each code writes, or 0 for codes that write none or are
// reported.
unsigned field_bytes(unsigned code, int size) {
  using namespace elf;
  switch (code) {
    case R_X86_64_64: case R_X86_64_PC64: case R_X86_64_GOTOFF64: case R_X86_64_GOT64:
    case R_X86_64_GOTPCREL64: case R_X86_64_GOTPC64: case R_X86_64_GOTPLT64:
    case R_X86_64_PLTOFF64: case R_X86_64_DTPOFF64:
      return size == 64 ? 8 : 8;
    case R_X86_64_16: case R_X86_64_PC16: return 2;
    case R_X86_64_8: case R_X86_64_PC8: return 1;
    case R_X86_64_TLSDESC_CALL: return 2;
    case R_X86_64_NONE: case R_X86_64_ZOV_VTINHERIT: case R_X86_64_ZOV_VTENTRY: return 0;
    default: return 4;
  }
}

}  // namespace

template <int size>
class Target_x86_64<size>::Applier {
 public:
  Applier(Target_x86_64* target, const Context* context, unsigned char* view,
          uint64_t view_size, bool executable_section)
      : target_(target), context_(context), object_(context->object), view_(view),
        view_size_(view_size), executable_section_(executable_section) {}

  // False only for the call of a rewritten TLS sequence, which is left out.
  bool relocate(size_t index, const elf::Rel& rel, uint64_t offset, const Global_symbol* gsym,
                const Local_symbol_value<size>* psymval, Address P);
  bool skip_pending() const { return skip_call_; }

 private:
  std::string where(uint64_t offset) const { return context_->describe_location(offset); }
  void error_at(uint64_t offset, const char* format, unsigned code) {
    std::string w = where(offset);
    link_error_at_location(w.c_str(), format, code);
  }
  void overflow(uint64_t offset, const elf::Rel& rel, const Global_symbol* gsym) {
    std::string w = where(offset);
    if (gsym != nullptr && gsym->is_defined() && gsym->origin() == ORIGIN_OBJECT &&
        gsym->object() != nullptr)
      link_error_at_location(w.c_str(), _("relocation overflow: reference to '%s' defined in %s"),
                             gsym->name(), gsym->object()->name().c_str());
    else if (gsym != nullptr)
      link_error_at_location(w.c_str(), _("relocation overflow: reference to '%s'"),
                             gsym->name());
    else
      link_error_at_location(w.c_str(), _("relocation overflow: reference to local symbol %u in %s"),
                             rel.r_sym, object_->name().c_str());
  }
  // The place lies `before` bytes after the section's start at least and
  // `after` bytes before its end.
  bool in_range(uint64_t offset, uint64_t before, uint64_t after) const {
    return offset >= before && offset <= view_size_ && view_size_ - offset >= after;
  }
  bool bytes_are(uint64_t at, const char* bytes, unsigned n) const {
    return at <= view_size_ && view_size_ - at >= n && memcmp(view_ + at, bytes, n) == 0;
  }
  void relocate_tls(const elf::Rel& rel, uint64_t offset, const Global_symbol* gsym,
                    const Local_symbol_value<size>* psymval, Address P);
  uint64_t got_entry(const elf::Rel& rel, const Global_symbol* gsym, unsigned kind) const {
    if (gsym != nullptr) {
      if (!gsym->has_got_offset(kind)) fail("got_entry");
      return gsym->got_offset(kind);
    }
    if (!object_->local_has_got_entry(rel.r_sym, kind, 0)) fail("got_entry");
    return object_->local_got_offset(rel.r_sym, kind, 0);
  }

  Target_x86_64* target_;
  const Context* context_;
  Object_type* object_;
  unsigned char* view_;
  uint64_t view_size_;
  bool executable_section_;
  bool skip_call_ = false;
};

template <int size>
bool Target_x86_64<size>::Applier::relocate(size_t, const elf::Rel& rel, uint64_t offset,
                                            const Global_symbol* gsym,
                                            const Local_symbol_value<size>* psymval, Address P) {
  using namespace elf;
  unsigned code = rel.r_type;
  if (skip_call_) {
    skip_call_ = false;
    bool call = code == R_X86_64_PC32 || code == R_X86_64_PLT32 || code == R_X86_64_GOTPCREL ||
                code == R_X86_64_PC32_BND || code == R_X86_64_PLT32_BND ||
                code == R_X86_64_GOTPCRELX;
    if (call && gsym != nullptr && strcmp(gsym->name(), "__tls_get_addr") == 0) return false;
    std::string w = where(offset);
    link_error_at_location(w.c_str(), "%s", _("missing expected TLS relocation"));
  }
  unsigned width = field_bytes(code, size);
  if (width > 0 && (offset > view_size_ || view_size_ - offset < width)) {
    std::string w = where(offset);
    link_error_at_location(w.c_str(), _("reloc has bad offset %zu"),
                           static_cast<size_t>(rel.r_offset));
    return true;
  }
  unsigned char* place = view_ + offset;
  const int64_t A = rel.r_addend;
  auto value = [&](int64_t addend) -> Address {
    return psymval->output_value(object_, static_cast<Address>(addend));
  };
  auto got_org = [&]() -> Address {
    if (target_->got_plt_ == nullptr) fail("got_plt_section");
    return static_cast<Address>(target_->got_plt_->address());
  };
  auto G = [&](unsigned kind) -> Address {
    return static_cast<Address>(got_entry(rel, gsym, kind) - target_->got_size());
  };
  auto put32_signed = [&](int64_t v) {
    E::w32(place, static_cast<uint32_t>(v));
    if (v < INT32_MIN || v > INT32_MAX) overflow(offset, rel, gsym);
  };
  auto put_pc32 = [&](Address s_plus_a) {
    int64_t v;
    if constexpr (size == 64)
      v = static_cast<int64_t>(s_plus_a - P);
    else
      v = static_cast<int64_t>(uint64_t{s_plus_a}) - static_cast<int64_t>(uint64_t{P});
    put32_signed(v);
  };
  switch (code) {
    case R_X86_64_NONE: case R_X86_64_ZOV_VTINHERIT: case R_X86_64_ZOV_VTENTRY: return true;
    case R_X86_64_64: E::w64(place, uint64_t{value(A)}); return true;
    case R_X86_64_PC32: case R_X86_64_PC32_BND:
    case R_X86_64_PLT32: case R_X86_64_PLT32_BND:
      put_pc32(A < 0 ? static_cast<Address>(value(0) + A) : value(A));
      return true;
    case R_X86_64_32: {
      uint64_t v = uint64_t{value(A)};
      E::w32(place, static_cast<uint32_t>(v));
      if (size == 64 && (v >> 32) != 0) overflow(offset, rel, gsym);
      return true;
    }
    case R_X86_64_32S: {
      Address v = value(A);
      if constexpr (size == 64)
        put32_signed(static_cast<int64_t>(v));
      else
        E::w32(place, v);
      return true;
    }
    case R_X86_64_16: {
      Address v = value(A);
      E::w16(place, static_cast<uint16_t>(v));
      int64_t s = static_cast<int64_t>(v);
      if (size == 32) s = static_cast<int32_t>(v);
      if (s < -32768 || s > 65535) overflow(offset, rel, gsym);
      return true;
    }
    case R_X86_64_8: {
      Address v = value(A);
      *place = static_cast<unsigned char>(v);
      int64_t s = static_cast<int64_t>(v);
      if (size == 32) s = static_cast<int32_t>(v);
      if (s < -128 || s > 255) overflow(offset, rel, gsym);
      return true;
    }
    case R_X86_64_PC16: {
      int64_t v = static_cast<std::make_signed_t<Address>>(value(A) - P);
      E::w16(place, static_cast<uint16_t>(v));
      if (v < -32768 || v > 32767) overflow(offset, rel, gsym);
      return true;
    }
    case R_X86_64_PC8: {
      int64_t v = static_cast<std::make_signed_t<Address>>(value(A) - P);
      *place = static_cast<unsigned char>(v);
      if (v < -128 || v > 127) overflow(offset, rel, gsym);
      return true;
    }
    case R_X86_64_PC64: E::w64(place, uint64_t{static_cast<Address>(value(A) - P)}); return true;
    case R_X86_64_GOTOFF64:
      E::w64(place, uint64_t{static_cast<Address>(value(0) + A - got_org())});
      return true;
    case R_X86_64_GOTPC32: put_pc32(static_cast<Address>(got_org() + A)); return true;
    case R_X86_64_GOTPC64: E::w64(place, uint64_t{static_cast<Address>(got_org() + A - P)}); return true;
    case R_X86_64_GOT32: E::w32(place, static_cast<uint32_t>(G(GOT_PLAIN) + A)); return true;
    case R_X86_64_GOT64: case R_X86_64_GOTPLT64:
      E::w64(place, uint64_t{static_cast<Address>(G(GOT_PLAIN) + A)});
      return true;
    case R_X86_64_GOTPCREL64:
      E::w64(place, uint64_t{static_cast<Address>(got_org() + G(GOT_PLAIN) + A - P)});
      return true;
    case R_X86_64_PLTOFF64:
      E::w64(place, uint64_t{static_cast<Address>(value(A) - got_org())});
      return true;
    case R_X86_64_GOTPCREL: case R_X86_64_GOTPCRELX: case R_X86_64_REX_GOTPCRELX: {
      bool shared = parameters->options().shared();
      if (offset >= 2) {
        unsigned char& op = view_[offset - 2];
        unsigned char& modrm = view_[offset - 1];
        bool rewritable =
            gsym != nullptr
                ? is_local_definition(gsym) && gsym->type() != STT_ZOV_IFUNC &&
                      gsym->origin() == ORIGIN_OBJECT && strcmp(gsym->name(), "_DYNAMIC") != 0 &&
                      !(shared && gsym->visibility() == STV_PROTECTED)
                : !psymval->is_ifunc_symbol();
        if (rewritable && op == 0x8b) {
          op = 0x8d;
          put_pc32(value(A));
          return true;
        }
        if (rewritable && gsym != nullptr && code == R_X86_64_GOTPCRELX && op == 0xff &&
            (modrm == 0x15 || modrm == 0x25)) {
          if (modrm == 0x15) {
            // call *x@GOTPCREL(%rip) -> addr32 call x
            op = 0x67;
            modrm = 0xe8;
            put_pc32(value(A));
          } else {
            // jmp *x@GOTPCREL(%rip) -> jmp x; nop
            if (!in_range(offset, 2, 4)) fail("relocate");
            op = 0xe9;
            int64_t d = static_cast<int64_t>(static_cast<std::make_signed_t<Address>>(
                            value(A) - P)) + 1;
            E::w32(view_ + offset - 1, static_cast<uint32_t>(d));
            view_[offset + 3] = 0x90;
            if (d < INT32_MIN || d > INT32_MAX) overflow(offset, rel, gsym);
          }
          return true;
        }
      }
      E::w32(place, static_cast<uint32_t>(got_org() + G(GOT_PLAIN) + A - P));
      return true;
    }
    case R_X86_64_TLSGD: case R_X86_64_TLSLD: case R_X86_64_DTPOFF32: case R_X86_64_DTPOFF64:
    case R_X86_64_GOTTPOFF: case R_X86_64_TPOFF32: case R_X86_64_GOTPC32_TLSDESC:
    case R_X86_64_TLSDESC_CALL:
      relocate_tls(rel, offset, gsym, psymval, P);
      return true;
    default:
      error_at(offset, is_output_only_code(code) ? _("unexpected reloc %u in object file")
                                                 : _("unsupported reloc %u"),
               code);
      return true;
  }
}

template <int size>
void Target_x86_64<size>::Applier::relocate_tls(const elf::Rel& rel, uint64_t offset,
                                                const Global_symbol* gsym,
                                                const Local_symbol_value<size>* psymval,
                                                Address) {
  using namespace elf;
  unsigned code = rel.r_type;
  bool is_final = gsym != nullptr ? gsym->value_known_at_link_time()
                                  : !parameters->options().shared();
  Tls_relax relax = optimize_tls_reloc(is_final, code);
  const int64_t A = rel.r_addend;
  const Address S0 = psymval->output_value(object_, 0);
  const uint64_t M = target_->tls_block_size();
  Program_segment* tls = context_->layout->tls_segment();
  unsigned char* v = view_;
  auto need_tls = [&]() {
    if (tls != nullptr) return true;
    if (parameters->errors()->error_count() == 0 && (gsym == nullptr || !gsym->is_undefined()))
      fail("relocate_tls");
    return false;
  };
  auto out_of_range = [&]() {
    std::string w = where(offset);
    link_error_at_location(w.c_str(), "%s", _("TLS relocation out of range"));
  };
  auto bad_insn = [&]() {
    std::string w = where(offset);
    link_error_at_location(w.c_str(), "%s", _("TLS relocation against invalid instruction"));
  };
  const uint32_t tpoff = static_cast<uint32_t>(uint64_t{S0} + static_cast<uint64_t>(A) - M);
  switch (code) {
    case R_X86_64_TLSGD:
      if (relax != TLS_TO_LOCAL_EXEC || !executable_section_) break;
      if (!need_tls()) return;
      if (size == 64 ? !in_range(offset, 4, 12) : !in_range(offset, 3, 12)) {
        out_of_range();
        return;
      }
      if (!(size == 64 ? bytes_are(offset - 4, "\x66\x48\x8d\x3d", 4)
                       : bytes_are(offset - 3, "\x48\x8d\x3d", 3)) ||
          !(bytes_are(offset + 4, "\x66\x66\x48\xe8", 4) || bytes_are(offset + 4, "\x66\x48\xff", 3)))
        bad_insn();
      if constexpr (size == 64)
        memcpy(v + offset - 4, "\x64\x48\x8b\x04\x25\x00\x00\x00\x00\x48\x8d\x80", 12);
      else
        memcpy(v + offset - 3, "\x64\x8b\x04\x25\x00\x00\x00\x00\x48\x8d\x80", 11);
      E::w32(v + offset + 8, static_cast<uint32_t>(uint64_t{S0} - M));
      skip_call_ = true;
      return;
    case R_X86_64_TLSLD: {
      if (relax != TLS_TO_LOCAL_EXEC || !executable_section_) break;
      if (!need_tls()) return;
      bool indirect = offset <= view_size_ && view_size_ - offset > 4 && v[offset + 4] == 0xff;
      if (!in_range(offset, 3, indirect ? 10 : 9)) {
        out_of_range();
        return;
      }
      if (!bytes_are(offset - 3, "\x48\x8d\x3d", 3) || (v[offset + 4] != 0xe8 && !indirect))
        bad_insn();
      if constexpr (size == 64) {
        if (indirect)
          memcpy(v + offset - 3, "\x66\x66\x66\x66\x64\x48\x8b\x04\x25\x00\x00\x00\x00", 13);
        else
          memcpy(v + offset - 3, "\x66\x66\x66\x64\x48\x8b\x04\x25\x00\x00\x00\x00", 12);
      } else {
        if (indirect)
          memcpy(v + offset - 3, "\x66\x0f\x1f\x40\x00\x64\x8b\x04\x25\x00\x00\x00\x00", 13);
        else
          memcpy(v + offset - 3, "\x0f\x1f\x40\x00\x64\x8b\x04\x25\x00\x00\x00\x00", 12);
      }
      skip_call_ = true;
      return;
    }
    case R_X86_64_DTPOFF32:
    case R_X86_64_DTPOFF64: {
      uint64_t value = uint64_t{S0} + static_cast<uint64_t>(A);
      if (relax == TLS_TO_LOCAL_EXEC && executable_section_) {
        if (!need_tls()) return;
        value -= M;
      }
      if (code == R_X86_64_DTPOFF32)
        E::w32(v + offset, static_cast<uint32_t>(value));
      else
        E::w64(v + offset, size == 64 ? value : uint64_t{static_cast<uint32_t>(value)});
      return;
    }
    case R_X86_64_GOTTPOFF: {
      bool undefined_exec = gsym != nullptr && gsym->is_undefined() &&
                            !parameters->options().shared() && !parameters->options().relocatable();
      if (relax != TLS_TO_LOCAL_EXEC && !undefined_exec) break;
      if (!undefined_exec && !need_tls()) return;
      if (!in_range(offset, 3, 4)) {
        out_of_range();
        return;
      }
      unsigned char& prefix = v[offset - 3];
      unsigned char& op = v[offset - 2];
      unsigned char& modrm = v[offset - 1];
      unsigned r = (modrm >> 3) & 7;
      if (op == 0x8b) {
        if (prefix == 0x4c) prefix = 0x49;
        if (size == 32 && prefix == 0x44) prefix = 0x41;
        op = 0xc7;
        modrm = static_cast<unsigned char>(0xc0 | r);
      } else if (r == 4) {
        if (prefix == 0x4c) prefix = 0x49;
        if (size == 32 && prefix == 0x44) prefix = 0x41;
        op = 0x81;
        modrm = 0xc4;
      } else {
        if (prefix == 0x4c) prefix = 0x4d;
        if (size == 32 && prefix == 0x44) prefix = 0x45;
        op = 0x8d;
        modrm = static_cast<unsigned char>(0x80 | (r << 3) | r);
      }
      // The addend only aimed the load at its field.
      E::w32(v + offset, static_cast<uint32_t>(undefined_exec ? uint64_t{S0} : uint64_t{S0} - M));
      return;
    }
    case R_X86_64_TPOFF32:
      if (!need_tls()) return;
      E::w32(v + offset, tpoff);
      return;
    case R_X86_64_GOTPC32_TLSDESC:
      if (relax != TLS_TO_LOCAL_EXEC || !executable_section_) break;
      if (!need_tls()) return;
      if (!in_range(offset, 3, 4)) {
        out_of_range();
        return;
      }
      if (!bytes_are(offset - 3, "\x48\x8d\x05", 3)) bad_insn();
      v[offset - 2] = 0xc7;
      v[offset - 1] = 0xc0;
      E::w32(v + offset, static_cast<uint32_t>(uint64_t{S0} - M));
      return;
    case R_X86_64_TLSDESC_CALL:
      if (relax != TLS_TO_LOCAL_EXEC || !executable_section_) break;
      if (!in_range(offset, 0, 2)) {
        out_of_range();
        return;
      }
      if (!bytes_are(offset, "\xff\x10", 2)) bad_insn();
      v[offset] = 0x66;
      v[offset + 1] = 0x90;
      return;
    default: break;
  }
  // The scan reported the model it could not make.
  if (parameters->errors()->error_count() == 0)
    error_at(offset, code == R_X86_64_GOTTPOFF ? _("unsupported reloc type %u")
                                              : _("unsupported reloc %u"),
             code);
}

template <int size>
void Target_x86_64<size>::relocate_section(const Context* context, unsigned sh_type,
                                           const unsigned char* relocs, size_t reloc_count,
                                           Output_section*, bool needs_special_offset_handling,
                                           unsigned char* view, Address view_address,
                                           uint64_t view_size, const Reloc_symbol_overrides*) {
  if (sh_type != elf::SHT_RELA) fail("relocate_section");
  using Records = elf::Records<size, false>;
  constexpr unsigned entsize = elf::Sizes<size>::rela;
  Object_type* object = context->object;
  const bool executable_section =
      context->data_shdr != nullptr &&
      (Records::shdr(context->data_shdr).sh_flags & elf::SHF_EXECINSTR) != 0;
  Applier applier(this, context, view, view_size, executable_section);
  Reloc_symbol_resolver<size, false> resolver(context);
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = Records::rel(relocs + i * entsize, true);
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
    const Local_symbol_value<size>* psymval;
    bool discarded;
    if (!resolver.resolve(rel, &gsym, &psymval, &discarded)) continue;
    if (discarded) {
      // The scan made no GOT entry for a symbol that is gone.
      switch (rel.r_type) {
        case elf::R_X86_64_GOT32: case elf::R_X86_64_GOT64: case elf::R_X86_64_GOTPCREL64:
        case elf::R_X86_64_GOTPLT64: case elf::R_X86_64_GOTPCREL: case elf::R_X86_64_GOTPCRELX:
        case elf::R_X86_64_REX_GOTPCRELX: case elf::R_X86_64_TLSGD: case elf::R_X86_64_TLSLD:
        case elf::R_X86_64_GOTTPOFF: case elf::R_X86_64_GOTPC32_TLSDESC:
          continue;
        default: break;
      }
    }
    if (!applier.relocate(i, rel, offset, gsym, psymval,
                          static_cast<Address>(view_address + offset)))
      continue;
    if (gsym != nullptr) resolver.check_global(rel, gsym);
  }
  if (applier.skip_pending()) link_error("%s", _("missing expected TLS relocation"));
}

// ---------------------------------------------------------------- selectors

namespace {

template <int size>
class Target_selector_x86_64 : public Target_selector_freebsd {
 public:
  Target_selector_x86_64()
      : Target_selector_freebsd(elf::EM_X86_64, size, false,
                                size == 64 ? "elf64-x86-64" : "elf32-x86-64",
                                size == 64 ? "elf64-x86-64-freebsd" : "elf32-x86-64-freebsd",
                                size == 64 ? "elf_x86_64" : "elf32_x86_64") {}

 protected:
  Target* do_create_target() override { return new Target_x86_64<size>; }
};

template <int size>
class Target_selector_x86_64_nacl
    : public Target_selector_nacl<Target_selector_x86_64<size>, Target_x86_64_nacl<size>> {
 public:
  Target_selector_x86_64_nacl()
      : Target_selector_nacl<Target_selector_x86_64<size>, Target_x86_64_nacl<size>>(
            "x86-64", size == 64 ? "elf64-x86-64-nacl" : "elf32-x86-64-nacl",
            size == 64 ? "elf_x86_64_nacl" : "elf32_x86_64_nacl") {}
};

// The x32 selector registers last and is asked first.
Target_selector_x86_64_nacl<64> target_selector_x86_64;
Target_selector_x86_64_nacl<32> target_selector_x32;

}  // namespace

template class Target_x86_64<64>;
template class Target_x86_64<32>;

}  // namespace vantor
