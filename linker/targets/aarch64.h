// The AArch64 back end: the target of the LP64 (ELF class 64) and ILP32
// (ELF class 32) ABIs in both byte orders, its GOT, PLT and dynamic
// relocation sections.
// The back end's own files share the rest: the stub tables, the input
// objects and the target class.
#ifndef VANTOR_TARGETS_AARCH64_H
#define VANTOR_TARGETS_AARCH64_H

#include <cstdint>
#include <vector>

#include "copy_relocs.h"
#include "got.h"
#include "output.h"
#include "output_reloc.h"
#include "target.h"
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "aarch64_reloc_property.h"
#include "stub_groups.h"
#include "diagnostics.h"
#include "dirsearch.h"
#include "fileread.h"
#include "dynobj.h"
#include "gc_relocs.h"
#include "layout.h"
#include "object.h"
#include "options.h"
#include "parameters.h"
#include "reloc.h"
#include "reloc_symbol.h"
#include "symbols.h"
#include "target_reloc.h"
#include "target_select.h"


namespace vantor {

class Global_symbol;
class Global_symbol_table;
class Output_layout;

// The keys under which symbols record their GOT entries.
enum AArch64_got_kind : unsigned {
  AARCH64_GOT_STANDARD = 0,
  AARCH64_GOT_TP_OFFSET = 1,
  AARCH64_GOT_MODULE_PAIR = 2,
  AARCH64_GOT_TLS_DESCRIPTOR = 3,
};

template <int size, bool big>
using AArch64_rela_section = Output_data_reloc<elf::SHT_RELA, true, size, big>;

// The PLT: a 32-byte first entry, 16-byte entries for symbols bound
// through .got.plt, then the entries of IFUNC symbols the link resolves
// through IRELATIVE relocations, then, when TLS descriptors are bound
// lazily, the 32-byte entry that resolves them.
template <int size, bool big>
class Output_data_plt_aarch64 : public Output_section_data_build {
 public:
  static constexpr unsigned first_entry_size = 32;
  static constexpr unsigned entry_size = 16;
  static constexpr unsigned tlsdesc_entry_size = 32;
  // .got.plt starts with three reserved words.
  static constexpr unsigned reserved_got_words = 3;

  Output_data_plt_aarch64(Output_layout* layout, Output_data_space* got_plt,
                          Output_data_space* got_irelative);

  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  unsigned add_local_ifunc_entry(Global_symbol_table* symtab, Output_layout* layout,
                                 Relobj* object, unsigned index);
  uint64_t global_entry_address(const Global_symbol* gsym) const;
  uint64_t local_entry_address(const Relobj* object, unsigned index) const;
  AArch64_rela_section<size, big>* rela_plt() const { return rela_; }
  AArch64_rela_section<size, big>* rela_irelative(Global_symbol_table* symtab,
                                                  Output_layout* layout);
  bool has_irelative_relocs() const { return irelative_rela_ != nullptr; }
  unsigned entry_count() const { return count_ + irelative_count_; }
  // The lazy TLS descriptors: their relocations (in .rela.plt), the
  // .got word the resolver entry jumps through, and that entry's offset.
  AArch64_rela_section<size, big>* rela_tlsdesc(Output_layout* layout);
  bool has_tlsdesc_entry() const { return tlsdesc_got_offset_ != ~0u; }
  void set_tlsdesc_got_offset(Output_data* got, unsigned offset) {
    tlsdesc_got_ = got;
    tlsdesc_got_offset_ = offset;
    update_size();
  }
  unsigned tlsdesc_got_offset() const { return tlsdesc_got_offset_; }
  uint64_t tlsdesc_entry_offset() const {
    return first_entry_size + uint64_t{entry_size} * (count_ + irelative_count_);
  }
  unsigned ordinary_count() const { return count_; }

 protected:
  void do_write(Output_image_file* of) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, "** PLT");
  }

 private:
  struct Irelative {
    Global_symbol* gsym;
    Relobj* object;
    unsigned index;
  };
  bool is_irelative_entry(const Global_symbol* gsym) const;
  void update_size() {
    set_current_data_size(tlsdesc_entry_offset() + (has_tlsdesc_entry() ? tlsdesc_entry_size : 0));
  }

  Output_data_space* got_plt_;
  Output_data_space* got_irelative_;
  AArch64_rela_section<size, big>* rela_;
  AArch64_rela_section<size, big>* irelative_rela_ = nullptr;
  AArch64_rela_section<size, big>* tlsdesc_rela_ = nullptr;
  Output_data* tlsdesc_got_ = nullptr;
  unsigned tlsdesc_got_offset_ = ~0u;
  std::vector<Irelative> irelative_;
  unsigned count_ = 0;
  unsigned irelative_count_ = 0;
};


namespace {

template <int size, bool big>
constexpr Target_description make_aarch64_description() {
  return Target_description{
      .address_size = size,
      .big_endian = big,
      .elf_machine = elf::EM_AARCH64,
      .makes_own_symbols = false,
      .resolves_symbols = false,
      .fills_code_gaps = false,
      .stack_executable_by_default = true,
      .icf_inlines_merge_sections = size == 64,
      .wrap_prefix_char = 0,
      .default_interpreter = "/lib/ld.so.1",
      .default_text_address = 0x400000,
      .default_max_page_size = 0x10000,
      .default_common_page_size = 0x1000,
      .separate_code_segment = false,
      .default_rodata_gap = 0,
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

template <int size, bool big>
constexpr Target_description aarch64_record = make_aarch64_description<size, big>();

using Property = AArch64_reloc_property;

constexpr uint32_t insn_nop = 0xd503201f;

// Instruction words are little-endian in both byte orders (the big-endian
// objects of the outside compiler hold them so, and so does the processor
// fetch them); data words follow the output's byte order.
using Insn_endian = elf::Endian<false>;

inline uint64_t page(uint64_t x) { return x & ~uint64_t{0xfff}; }

inline bool position_independent() {
  const General_options& o = parameters->options();
  return o.shared() || o.pie();
}

// Whether a global symbol is defined in this link and not preemptible.
inline bool binds_locally(const Global_symbol* s) {
  if (s->is_from_dynobj()) return false;
  if (s->is_undefined()) return false;
  return !s->is_preemptible();
}

// Which TLS model a relocation ends in: as written, or relaxed to
// local-exec or initial-exec.
enum Tls_relax { TLS_NONE = 0, TLS_TO_LOCAL_EXEC = 2, TLS_TO_INITIAL_EXEC = 3 };

inline Tls_relax optimize_tls_reloc(bool is_final, unsigned code) {
  if (parameters->options().shared()) return TLS_NONE;
  switch (code) {
    case elf::R_AARCH64_TLSGD_ADR_PAGE21:
    case elf::R_AARCH64_TLSGD_ADD_LO12_NC:
      // A symbol another module may define keeps its general-dynamic
      // access (its pair of GOT words) in an executable too.
      return is_final ? TLS_TO_LOCAL_EXEC : TLS_NONE;
    case elf::R_AARCH64_TLSDESC_ADR_PAGE21:
    case elf::R_AARCH64_TLSDESC_LD64_LO12:
    case elf::R_AARCH64_TLSDESC_ADD_LO12:
    case elf::R_AARCH64_TLSDESC_CALL:
    case elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21:
    case elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC:
      if (is_final) return TLS_TO_LOCAL_EXEC;
      return code == elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21 ||
                     code == elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC
                 ? TLS_NONE
                 : TLS_TO_INITIAL_EXEC;
    case elf::R_AARCH64_TLSLD_ADR_PAGE21:
    case elf::R_AARCH64_TLSLD_ADD_LO12_NC:
      return TLS_TO_LOCAL_EXEC;
    default: return TLS_NONE;
  }
}

}  // namespace

// ---------------------------------------------------------------- stubs

namespace {

// What a branch out of reach, or an instruction moved away from an erratum
// sequence, goes through.
enum Stub_kind : unsigned {
  SK_NONE = 0,
  SK_ADRP = 1,
  SK_ABS_LONG = 2,
  SK_PCREL_LONG = 3,
  SK_ERRATUM_843419 = 4,
  SK_ERRATUM_835769 = 5,
};

struct Stub_insn_template {
  const uint32_t* words;
  unsigned count;
};

// adrp x16, dest; add x16, x16, :lo12:dest; br x16
constexpr uint32_t adrp_stub_words[] = {0x90000010, 0x91000210, 0xd61f0200, 0x00000000};
// ldr x16, 8; br x16; the destination
constexpr uint32_t abs_long_stub_words[] = {0x58000050, 0xd61f0200, 0x00000000, 0x00000000};
// ldr x16, 16; adr x17, 0; add x16, x16, x17; br x16; the offset from the adr
constexpr uint32_t pcrel_long_stub_words[] = {0x58000090, 0x10000011, 0x8b110210, 0xd61f0200,
                                              0x00000000, 0x00000000, 0x00000000, 0x00000000};
// The moved instruction; b back
constexpr uint32_t erratum_stub_words[] = {0x00000000, 0x14000000};

constexpr Stub_insn_template stub_templates[] = {
    {nullptr, 0},          {adrp_stub_words, 4},    {abs_long_stub_words, 4},
    {pcrel_long_stub_words, 8}, {erratum_stub_words, 2}, {erratum_stub_words, 2},
};

constexpr unsigned stub_size(Stub_kind kind) { return 4 * stub_templates[kind].count; }

constexpr uint64_t invalid_stub_address = ~uint64_t{0};

// The stub a branch from `location` to `destination` needs.
inline Stub_kind stub_type_for_reloc(unsigned code, uint64_t location, uint64_t destination) {
  if (code != elf::R_AARCH64_JUMP26 && code != elf::R_AARCH64_CALL26) vantor_fail("stub_type_for_reloc");
  int64_t d = static_cast<int64_t>(destination - location);
  if (d >= -0x8000000 && d <= 0x7fffffc) return SK_NONE;
  // Pages ahead only: the shift is unsigned.
  uint64_t p = (page(destination) - page(location)) >> 12;
  if (p + 0x100000 <= 0x1fffff) return SK_ADRP;
  return position_independent() ? SK_PCREL_LONG : SK_ABS_LONG;
}

struct Reloc_stub {
  Stub_kind kind;
  uint32_t offset;  // in the table
  uint64_t destination = invalid_stub_address;
};

// Relocation stubs are shared per kind, symbol (or object and local
// index) and addend within a table.
struct Reloc_stub_key {
  Stub_kind kind;
  uint32_t r_sym;  // ~0 for a global symbol
  const void* symbol_or_object;
  uint32_t addend;
  uint32_t hash;
  bool operator==(const Reloc_stub_key&) const = default;
};

// `name`: the global symbol's, or the object's for a local.
inline Reloc_stub_key make_reloc_stub_key(Stub_kind kind, uint32_t r_sym, const void* symbol_or_object,
                                   const char* name, uint64_t addend) {
  uint32_t h = 5381;
  for (const char* c = name; *c != '\0'; ++c) h = h * 33 + static_cast<unsigned char>(*c);
  uint32_t a = static_cast<uint32_t>(addend);
  h ^= (kind & 3) ^ ((r_sym * 4) & 0xffff) ^ (a * 65536);
  return Reloc_stub_key{kind, r_sym, symbol_or_object, a, h};
}

struct Reloc_stub_key_hash {
  size_t operator()(const Reloc_stub_key& k) const { return k.hash; }
};

// An instruction moved into a stub, away from an erratum sequence.
struct Erratum_stub {
  Stub_kind kind;
  uint32_t offset;  // in the table's erratum area
  uint32_t erratum_insn;
  uint32_t adrp_insn_offset;  // 843419: the ADRP's offset in the section
  uint64_t erratum_address;
  uint64_t destination;
};

template <int size, bool big>
class AArch64_input_section;

// The stubs of one stub group, behind the contents of the group's last
// section: relocation stubs, then (at a 4-byte boundary) erratum stubs.
template <int size, bool big>
class Stub_table : public Output_data {
 public:
  // (object, section, offset of the instruction in the section).
  using Erratum_key = std::tuple<const Relobj*, unsigned, uint64_t>;

  explicit Stub_table(AArch64_input_section<size, big>* owner) : owner_(owner) {}
  AArch64_input_section<size, big>* owner() const { return owner_; }

  Reloc_stub* find_reloc_stub(const Reloc_stub_key& key) {
    auto p = reloc_stubs_.find(key);
    return p == reloc_stubs_.end() ? nullptr : &p->second;
  }
  Reloc_stub* add_reloc_stub(const Reloc_stub_key& key) {
    uint32_t offset = static_cast<uint32_t>((reloc_stubs_size_ + 3) & ~uint64_t{3});
    reloc_stubs_size_ = offset + stub_size(key.kind);
    Reloc_stub& s = reloc_stubs_[key];
    s.kind = key.kind;
    s.offset = offset;
    return &s;
  }
  Erratum_stub* find_erratum_stub(const Relobj* object, unsigned shndx, uint64_t offset) {
    auto p = erratum_stubs_.find(Erratum_key{object, shndx, offset});
    return p == erratum_stubs_.end() ? nullptr : &p->second;
  }
  Erratum_stub* add_erratum_stub(const Relobj* object, unsigned shndx, uint64_t offset,
                                 Stub_kind kind) {
    auto [p, added] = erratum_stubs_.emplace(Erratum_key{object, shndx, offset}, Erratum_stub{});
    if (!added) vantor_fail("add_erratum_stub");
    uint32_t at = static_cast<uint32_t>((erratum_stubs_size_ + 3) & ~uint64_t{3});
    erratum_stubs_size_ = at + stub_size(kind);
    p->second.kind = kind;
    p->second.offset = at;
    return &p->second;
  }
  // The erratum stubs of one section, by offset.
  template <typename F>
  void for_erratum_stubs_of(const Relobj* object, unsigned shndx, F&& f) {
    for (auto p = erratum_stubs_.lower_bound(Erratum_key{object, shndx, 0});
         p != erratum_stubs_.end() && std::get<0>(p->first) == object &&
         std::get<1>(p->first) == shndx;
         ++p)
      f(std::get<2>(p->first), p->second);
  }
  bool has_stubs() const { return !reloc_stubs_.empty() || !erratum_stubs_.empty(); }
  uint64_t erratum_base() const { return (reloc_stubs_size_ + 3) & ~uint64_t{3}; }
  uint64_t reloc_stub_address(const Reloc_stub& s) const { return this->address() + s.offset; }
  uint64_t erratum_stub_address(const Erratum_stub& s) const {
    return this->address() + erratum_base() + s.offset;
  }
  // The end of a pass: whether the size changed since the last.
  bool update_data_size_changed() {
    uint64_t n = erratum_base() + erratum_stubs_size_;
    bool changed = n != committed_size_;
    committed_size_ = n;
    return changed;
  }
  uint64_t committed_size() const { return committed_size_; }
  const std::unordered_map<Reloc_stub_key, Reloc_stub, Reloc_stub_key_hash>& reloc_stubs() const {
    return reloc_stubs_;
  }
  // Writes the relocation stubs, their destinations filled in, into `view`
  // (the table's first byte).
  void write_reloc_stubs(unsigned char* view) const;

  void set_final_data_size() override {
    if (this->is_data_size_valid() || this->is_data_size_fixed()) vantor_fail("set_final_data_size");
    this->set_data_size(this->current_data_size());
  }
  void clear_address_and_offset() override {
    if (this->is_data_size_valid()) vantor_fail("clear_address_and_offset");
    this->set_current_data_size(committed_size_);
  }

 protected:
  // The owner's object writes the table (see AArch64_relobj).
  void do_write(Output_image_file*) override {}
  uint64_t do_required_alignment() const override { return 4; }

 private:
  AArch64_input_section<size, big>* owner_;
  std::unordered_map<Reloc_stub_key, Reloc_stub, Reloc_stub_key_hash> reloc_stubs_;
  std::map<Erratum_key, Erratum_stub> erratum_stubs_;
  uint64_t reloc_stubs_size_ = 0;
  uint64_t erratum_stubs_size_ = 0;
  uint64_t committed_size_ = 0;
};

template <int size, bool big>
void Stub_table<size, big>::write_reloc_stubs(unsigned char* view) const {
  using E = elf::Endian<big>;
  for (const auto& [key, s] : reloc_stubs_) {
    const Stub_insn_template& t = stub_templates[s.kind];
    unsigned char* p = view + s.offset;
    uint64_t at = reloc_stub_address(s);
    if ((at & 3) != 0 || s.destination == invalid_stub_address) vantor_fail("do_write");
    for (unsigned k = 0; k < t.count; ++k) Insn_endian::w32(p + 4 * k, t.words[k]);
    const uint64_t dest = s.destination;
    switch (s.kind) {
      case SK_ADRP: {
        int64_t pages = static_cast<int64_t>(page(dest) - page(at)) >> 12;
        if (pages < -0x100000 || pages > 0xfffff) vantor_fail("relocate_reloc_stubs");
        uint64_t imm = static_cast<uint64_t>(pages) & 0x1fffff;
        Insn_endian::w32(p, 0x90000010u | static_cast<uint32_t>((imm & 3) << 29) |
                                static_cast<uint32_t>((imm >> 2) << 5));
        Insn_endian::w32(p + 4, 0x91000210u | static_cast<uint32_t>((dest & 0xfff) << 10));
        break;
      }
      case SK_ABS_LONG: E::w64(p + 8, dest); break;
      // The ADR reads its own address, the stub's second word.
      case SK_PCREL_LONG: E::w64(p + 16, dest - (at + 4)); break;
      default: vantor_fail("relocate_reloc_stubs");
    }
  }
}

// The last section of a stub group, carried with the group's stub table
// behind its contents.
template <int size, bool big>
class AArch64_input_section : public Output_relaxed_input_section {
 public:
  AArch64_input_section(Relobj* object, unsigned shndx)
      : Output_relaxed_input_section(object, shndx) {}
  // The object writes the contents with its other sections: only their
  // size and alignment are kept.
  void init(uint64_t contents_size, uint64_t align, uint64_t address, uint64_t offset) {
    if (contents_size > 0xffffffffu || align > 0xffffffffu) vantor_fail("convert_types");
    contents_size_ = static_cast<uint32_t>(contents_size);
    input_addralign_ = static_cast<uint32_t>(align == 0 ? 1 : align);
    this->set_address(address);
    this->set_file_offset(offset);
    this->set_data_size(contents_size_);
  }
  Stub_table<size, big>* stub_table() const { return stub_table_; }
  void set_stub_table(Stub_table<size, big>* table) { stub_table_ = table; }
  uint32_t contents_size() const { return contents_size_; }
  // Where the table starts, from the section's start.
  uint64_t table_offset() const { return (uint64_t{contents_size_} + 3) & ~uint64_t{3}; }

  bool output_offset(const Relobj* object, unsigned shndx, uint64_t offset,
                     uint64_t* out) const override {
    if (object != relobj() || shndx != this->shndx() || offset > contents_size_) return false;
    *out = offset;
    return true;
  }
  void set_final_data_size() override {
    if (this->is_data_size_valid()) vantor_fail("set_final_data_size");
    if (stub_table_ == nullptr) {
      this->set_data_size(contents_size_);
      return;
    }
    stub_table_->finalize_data_size();
    this->set_data_size(table_offset() + stub_table_->data_size());
  }
  void clear_address_and_offset() override {
    if (stub_table_ == nullptr) {
      this->set_current_data_size(contents_size_);
      return;
    }
    stub_table_->reset_layout_state();
    this->set_current_data_size(table_offset() + stub_table_->current_data_size());
  }

 protected:
  // The object writes the contents with its sections, and the table.
  void do_write(Output_image_file*) override {}
  uint64_t do_required_alignment() const override {
    return stub_table_ == nullptr ? input_addralign_ : std::max<uint64_t>(input_addralign_, 4);
  }

 private:
  Stub_table<size, big>* stub_table_ = nullptr;
  uint32_t contents_size_ = 0;
  uint32_t input_addralign_ = 1;
};

}  // namespace

// ---------------------------------------------------------------- objects

// An AArch64 input object.  Its mapping symbols ("$x" code, "$d" data, and
// the same with a dot and more after them) mark where code lies; with an
// erratum fix on they are collected for its scan.
template <int size, bool big>
class AArch64_relobj : public Sized_relobj_file<size, big> {
 public:
  using Base = Sized_relobj_file<size, big>;
  AArch64_relobj(const std::string& name, Input_file* input, int64_t offset,
                 const elf::Ehdr& ehdr)
      : Base(name, input, offset, ehdr) {}

  void do_count_local_symbols(String_intern_pool* pool, String_intern_pool* dynpool) override {
    Base::do_count_local_symbols(pool, dynpool);
    const unsigned n = this->local_symbol_count();
    const unsigned char* syms = nullptr;
    const unsigned char* names = nullptr;
    uint64_t names_size = 0;
    unsigned strndx = 0;
    elf::Shdr strh{};
    const General_options& options = parameters->options();
    const bool collect = options.fix_cortex_a53_843419() || options.fix_cortex_a53_835769();
    mapping_symbols_.clear();
    if (n == 0) return;
    if (!this->counted_local_input(&syms, &names, &names_size, &strndx, &strh)) {
      // The count kept nothing: the file's own tables.
      elf::Shdr sh = this->do_section_header(this->symtab_shndx());
      if (sh.sh_type != elf::SHT_SYMTAB || sh.sh_info != n) return;
      syms = this->input_file()->file().view_bytes(static_cast<uint64_t>(this->offset()),
                                                   sh.sh_offset,
                                                   uint64_t{n} * elf::Sizes<size>::sym, true,
                                                   false);
      strndx = this->elf_reader().adjust_section_index(sh.sh_link);
      if (strndx >= this->shnum() ||
          this->do_section_header(strndx).sh_type != elf::SHT_STRTAB)
        return;
      names = this->section_bytes(strndx, &names_size, true);
      if (names == nullptr) return;
    }
    for (unsigned i = 1; i < n; ++i) {
      elf::Sym sym = elf::Records<size, big>::sym(syms + uint64_t{i} * elf::Sizes<size>::sym);
      if (sym.st_name >= names_size) continue;
      const char* name = reinterpret_cast<const char*>(names) + sym.st_name;
      if (name[0] != '$' || (name[1] != 'x' && name[1] != 'd') ||
          (name[2] != '\0' && name[2] != '.'))
        continue;
      unsigned shndx = sym.st_shndx;
      if (shndx == elf::SHN_XINDEX) {
        bool ordinary;
        shndx = this->resolve_extended_shndx(i, &ordinary);
      } else if (shndx >= elf::SHN_LORESERVE) {
        // A mapping symbol marks a place in a section: a reserved index
        // is a damaged input.
        this->report_error(_("mapping symbol %u has reserved section index %u"), i, shndx);
        continue;
      }
      if (shndx == 0 || shndx >= this->shnum() || !collect) continue;
      mapping_symbols_.push_back({shndx, sym.st_value, name[1]});
    }
    // By section and place; of several at one place the later decides.
    std::stable_sort(mapping_symbols_.begin(), mapping_symbols_.end(),
                     [](const Mapping_symbol& a, const Mapping_symbol& b) {
                       return a.shndx != b.shndx ? a.shndx < b.shndx : a.value < b.value;
                     });
    size_t out = 0;
    for (size_t k = 0; k < mapping_symbols_.size(); ++k) {
      const Mapping_symbol& m = mapping_symbols_[k];
      if (k + 1 < mapping_symbols_.size() && mapping_symbols_[k + 1].shndx == m.shndx &&
          mapping_symbols_[k + 1].value == m.value)
        continue;
      mapping_symbols_[out++] = m;
    }
    mapping_symbols_.resize(out);
  }

  struct Mapping_symbol {
    unsigned shndx;
    uint64_t value;
    char kind;
  };
  const std::vector<Mapping_symbol>& mapping_symbols() const { return mapping_symbols_; }

  // The stub table that serves section `shndx`, or null.
  Stub_table<size, big>* stub_table(unsigned shndx) const {
    return shndx < stub_tables_.size() ? stub_tables_[shndx] : nullptr;
  }
  void set_stub_table(unsigned shndx, Stub_table<size, big>* table) {
    if (shndx >= this->shnum()) vantor_fail("set_stub_table");
    if (stub_tables_.size() < this->shnum()) stub_tables_.resize(this->shnum(), nullptr);
    stub_tables_[shndx] = table;
  }

  // The sections relocated, then the stubs of the tables the object's
  // sections own and the erratum fixes of its code.
  void do_relocate_sections(Global_symbol_table* symtab, Output_layout* layout,
                            const unsigned char* headers, Output_image_file* of,
                            Output_view_table* views) override;

 private:
  // Points the erratum sequences of section `shndx` (relocated in `v`) to
  // their stubs in `table`, and writes those stubs.
  void fix_errata(Stub_table<size, big>* table, unsigned shndx, const Section_output_view& v,
                  Output_image_file* of);

  std::vector<Mapping_symbol> mapping_symbols_;
  std::vector<Stub_table<size, big>*> stub_tables_;
};

// ---------------------------------------------------------------- the target

// The relocatable output's rules need each field's width.
struct AArch64_field_size {
  static unsigned field_size(unsigned code);
};

template <int size, bool big>
class Target_aarch64
    : public Rela_target_with_plt<size, big, AArch64_field_size,
                                  Output_data_plt_aarch64<size, big>> {
  using Base =
      Rela_target_with_plt<size, big, AArch64_field_size, Output_data_plt_aarch64<size, big>>;

 protected:
  using Base::plt_;
  using Base::plt_section;
  using Base::do_plt_address_for_global;
  using Base::do_plt_address_for_local;

 public:
  using Address = typename Sized_target<size, big>::Address;
  using Context = typename Sized_target<size, big>::Context;
  using Object_type = typename Sized_target<size, big>::Object_type;
  using Rela = AArch64_rela_section<size, big>;
  using Plt = Output_data_plt_aarch64<size, big>;

  Target_aarch64() : Base(&aarch64_record<size, big>) {}

  Output_data_got<size, big>* got_section(Global_symbol_table* symtab, Output_layout* layout);
  Rela* rela_dyn_section(Output_layout* layout) { return place_rela_dyn(layout, &rela_dyn_); }
  Rela* rela_irelative_section(Output_layout* layout) {
    return place_rela_dyn_tail(layout, &rela_dyn_, &rela_irelative_);
  }
  void make_plt_section(Global_symbol_table* symtab, Output_layout* layout);
  void make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);

  void gc_process_relocs(Global_symbol_table* symtab, Output_layout*, Object_type* object,
                         unsigned data_shndx, unsigned sh_type, const unsigned char* relocs,
                         size_t reloc_count, Output_section*, bool, size_t local_symbol_count,
                         const unsigned char* local_symbols) override {
    if (sh_type == elf::SHT_REL) return;
    // Besides the shared object's rule, only the page and low-12 forms of
    // an address or of its GOT entry take it.
    record_gc_references<size, big, true>(
        *this, symtab, object, data_shndx, relocs, reloc_count, local_symbol_count,
        local_symbols, [](unsigned) { return 0u; },
        [](unsigned code, const Global_symbol* gsym) {
          if (shared_object_reference_takes_address(gsym)) return true;
          switch (code) {
            case elf::R_AARCH64_ADR_PREL_PG_HI21: case elf::R_AARCH64_ADR_PREL_PG_HI21_NC:
            case elf::R_AARCH64_ADD_ABS_LO12_NC: case elf::R_AARCH64_ADR_GOT_PAGE:
            case elf::R_AARCH64_LD64_GOT_LO12_NC:
              return true;
            default:
              return false;
          }
        });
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
    return got_ == nullptr ? 0 : static_cast<unsigned>(got_->data_size() / (size / 8));
  }
  unsigned first_plt_entry_offset() const override { return Plt::first_entry_size; }
  unsigned plt_entry_size() const override { return Plt::entry_size; }

  // The offset of thread-local data from the thread pointer: the TCB of
  // two words, then the TLS segment at its alignment.
  uint64_t tcb_size(const Output_layout* layout) const;
  // The GOT pair of the module's index and offset 0, for local-dynamic
  // access: made once.
  unsigned got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                               Relobj* object);
  // A lazily bound descriptor of two words in .got.plt, with its
  // relocation in .rela.plt and the PLT entry that resolves it: the offset
  // of the pair in the descriptor area.
  unsigned add_tlsdesc_slot(Global_symbol_table* symtab, Output_layout* layout,
                            Global_symbol* gsym, Relobj* object, unsigned index);

 protected:
  void do_select_as_default_target() override { build_aarch64_reloc_property_table(); }
  void do_finalize_sections(Output_layout* layout, const Input_object_list* objects,
                            Global_symbol_table* symtab) override;
  bool do_supports_safe_icf() const override { return true; }
  bool do_can_relax() const override { return !parameters->options().relocatable(); }
  bool do_relax(int pass, Input_object_list* objects, Global_symbol_table* symtab,
                Output_layout* layout, const Task* task) override;
  Object* do_make_elf_object(const std::string& name, Input_file* input, int64_t offset,
                             const elf::Ehdr& ehdr) override {
    unsigned type = ehdr.e_type;
    if (type == elf::ET_REL || (type == elf::ET_EXEC && input->symbols_only())) {
      auto* object = new AArch64_relobj<size, big>(name, input, offset, ehdr);
      object->load_section_count();
      return object;
    }
    return Sized_target<size, big>::do_make_elf_object(name, input, offset, ehdr);
  }

 private:
  class Scanner;
  // What relocate_section knows of the section it relocates, and whether
  // a relaxed TLS sequence took the call after it.
  struct Section_applying : Relocated_view<size, big> {
    bool shared, alloc;
    bool skip_next_call = false;
  };
  // Whether a record's type is one to apply and its field lies in the
  // view (else reported).
  bool place_record(const Section_applying& s, const elf::Rel& rel, uint64_t offset) const;
  // One record of the section: its type's rules; false when it was not
  // applied.
  bool relocate_record(Section_applying& s, const elf::Rel& rel, uint64_t offset,
                       const Global_symbol* gsym, const Local_symbol_value<size>* psymval,
                       bool discarded);

  Output_data_got<size, big>* got_ = nullptr;
  Output_data_space* got_plt_ = nullptr;
  Output_data_space* got_irelative_ = nullptr;
  Output_data_space* got_tlsdesc_ = nullptr;
  Global_symbol* global_offset_table_ = nullptr;
  Rela* rela_dyn_ = nullptr;
  Rela* rela_irelative_ = nullptr;
  Copy_reloc_manager<elf::SHT_RELA, size, big> copy_relocs_{elf::R_AARCH64_COPY};
  unsigned got_mod_index_offset_ = ~0u;

 public:
  // Where a branch of `object`'s section `shndx` to (symbol or local
  // r_sym, addend) from `location` to `destination` goes: the destination,
  // or the stub the relaxation passes made for it.
  uint64_t branch_target(AArch64_relobj<size, big>* object, unsigned shndx, unsigned code,
                         const Global_symbol* gsym, unsigned r_sym, uint64_t addend,
                         uint64_t location, uint64_t destination) const;

 private:
  void create_stub_groups(Output_layout* layout);
  void scan_object_for_stubs(AArch64_relobj<size, big>* object, Global_symbol_table* symtab);
  void scan_section_for_errata(AArch64_relobj<size, big>* object, unsigned shndx,
                               uint64_t address);

  std::vector<std::unique_ptr<Stub_table<size, big>>> stub_tables_;
  std::vector<std::unique_ptr<AArch64_input_section<size, big>>> input_sections_;
  uint32_t stub_group_size_ = 0;
};


}  // namespace vantor

#endif
