// The AArch64 target: descriptions, selectors, GOT and PLT, relocation
// scanning and application, TLS relaxation, -r and --emit-relocs.
#include "aarch64.h"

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

namespace {

[[noreturn]] void fail(const char* function) {
  report_internal_error(__FILE__, __LINE__, function);
}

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

uint64_t page(uint64_t x) { return x & ~uint64_t{0xfff}; }

bool position_independent() {
  const General_options& o = parameters->options();
  return o.shared() || o.pie();
}

// Whether a global symbol is defined in this link and not preemptible.
bool binds_locally(const Global_symbol* s) {
  if (s->is_from_dynobj()) return false;
  if (s->is_undefined()) return false;
  return !s->is_preemptible();
}

// Which TLS model a relocation ends in: as written, or relaxed to
// local-exec or initial-exec.
enum Tls_relax { TLS_NONE = 0, TLS_TO_LOCAL_EXEC = 2, TLS_TO_INITIAL_EXEC = 3 };

Tls_relax optimize_tls_reloc(bool is_final, unsigned code) {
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
Stub_kind stub_type_for_reloc(unsigned code, uint64_t location, uint64_t destination) {
  if (code != elf::R_AARCH64_JUMP26 && code != elf::R_AARCH64_CALL26) fail("stub_type_for_reloc");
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
Reloc_stub_key make_reloc_stub_key(Stub_kind kind, uint32_t r_sym, const void* symbol_or_object,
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
    if (!added) fail("add_erratum_stub");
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
    if (this->is_data_size_valid() || this->is_data_size_fixed()) fail("set_final_data_size");
    this->set_data_size(this->current_data_size());
  }
  void clear_address_and_offset() override {
    if (this->is_data_size_valid()) fail("clear_address_and_offset");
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
    if ((at & 3) != 0 || s.destination == invalid_stub_address) fail("do_write");
    for (unsigned k = 0; k < t.count; ++k) Insn_endian::w32(p + 4 * k, t.words[k]);
    const uint64_t dest = s.destination;
    switch (s.kind) {
      case SK_ADRP: {
        int64_t pages = static_cast<int64_t>(page(dest) - page(at)) >> 12;
        if (pages < -0x100000 || pages > 0xfffff) fail("relocate_reloc_stubs");
        uint64_t imm = static_cast<uint64_t>(pages) & 0x1fffff;
        Insn_endian::w32(p, 0x90000010u | static_cast<uint32_t>((imm & 3) << 29) |
                                static_cast<uint32_t>((imm >> 2) << 5));
        Insn_endian::w32(p + 4, 0x91000210u | static_cast<uint32_t>((dest & 0xfff) << 10));
        break;
      }
      case SK_ABS_LONG: E::w64(p + 8, dest); break;
      // The ADR reads its own address, the stub's second word.
      case SK_PCREL_LONG: E::w64(p + 16, dest - (at + 4)); break;
      default: fail("relocate_reloc_stubs");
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
    if (contents_size > 0xffffffffu || align > 0xffffffffu) fail("convert_types");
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
    if (this->is_data_size_valid()) fail("set_final_data_size");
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
    if (shndx >= this->shnum()) fail("set_stub_table");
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

namespace {
unsigned field_size(unsigned code);

// The relocatable output's rules need each field's width.
struct AArch64_field_size {
  static unsigned field_size(unsigned code) { return vantor::field_size(code); }
};
}  // namespace

template <int size, bool big>
class Target_aarch64
    : public Sized_target_with_generic_relocatable<
          size, big, elf::SHT_RELA, Relocatable_output_rules<size, big, elf::SHT_RELA, AArch64_field_size>> {
 public:
  using Address = typename Sized_target<size, big>::Address;
  using Context = typename Sized_target<size, big>::Context;
  using Object_type = typename Sized_target<size, big>::Object_type;
  using Rela = AArch64_rela_section<size, big>;
  using Plt = Output_data_plt_aarch64<size, big>;

  Target_aarch64() : Sized_target_with_generic_relocatable<size, big, elf::SHT_RELA, Relocatable_output_rules<size, big, elf::SHT_RELA, AArch64_field_size>>(&aarch64_record<size, big>) {}

  Output_data_got<size, big>* got_section(Global_symbol_table* symtab, Output_layout* layout);
  Rela* rela_dyn_section(Output_layout* layout) { return place_rela_dyn(layout, &rela_dyn_); }
  Rela* rela_irelative_section(Output_layout* layout) {
    return place_rela_dyn_tail(layout, &rela_dyn_, &rela_irelative_);
  }
  void make_plt_section(Global_symbol_table* symtab, Output_layout* layout);
  void make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  Plt* plt_section() const {
    if (plt_ == nullptr) fail("plt_section");
    return plt_;
  }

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
  unsigned plt_entry_count() const override { return plt_ == nullptr ? 0 : plt_->entry_count(); }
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
  uint64_t do_dynsym_value(const Global_symbol* gsym) const override {
    if (!gsym->is_from_dynobj() || !gsym->has_plt_offset()) fail("do_dynsym_value");
    return plt_section()->plt_address_of_global(gsym);
  }
  uint64_t do_plt_address_for_global(const Global_symbol* gsym) const override {
    return plt_section()->plt_address_of_global(gsym);
  }
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned index) const override {
    return plt_section()->plt_address_of_local(object, index);
  }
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

  Output_data_got<size, big>* got_ = nullptr;
  Plt* plt_ = nullptr;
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

template <int size, bool big>
Output_data_got<size, big>* Target_aarch64<size, big>::got_section(Global_symbol_table* symtab,
                                                                   Output_layout* layout) {
  if (got_ != nullptr) return got_;
  if (symtab == nullptr || layout == nullptr) fail("got_section");
  const bool relro = parameters->options().now();
  Section_order_class order = relro ? SO_RELRO_LAST : SO_DATA;
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  got_ = new Output_data_got<size, big>();
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_, order, relro);
  got_plt_ = new Output_data_space(size / 8, "** GOT PLT");
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_plt_, SO_DATA,
                                    false);
  got_plt_->set_space_size(Plt::reserved_got_words * (size / 8));
  got_irelative_ = new Output_data_space(size / 8, "** GOT IRELATIVE PLT");
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_irelative_,
                                    SO_DATA, false);
  // The lazily bound TLS descriptors, two words each, last.
  got_tlsdesc_ = new Output_data_space(size / 8, "** GOT TLSDESC");
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_tlsdesc_, SO_DATA,
                                    false);
  global_offset_table_ = symtab->define_in_output_data(
      "_GLOBAL_OFFSET_TABLE_", nullptr, DEFINED_PREDEFINED, got_, 0, 0, elf::STT_OBJECT,
      elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  return got_;
}

template <int size, bool big>
void Target_aarch64<size, big>::make_plt_section(Global_symbol_table* symtab,
                                                 Output_layout* layout) {
  if (plt_ != nullptr) return;
  got_section(symtab, layout);
  plt_ = new Plt(layout, got_plt_, got_irelative_);
  Output_section* os = layout->place_output_section_data(
      ".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, plt_, SO_PLT, false);
  // .rela.plt applies to the PLT's GOT words on behalf of the PLT.
  if (Output_section* rel = plt_->rela_plt()->output_section()) rel->set_info_section(os);
}

template <int size, bool big>
void Target_aarch64<size, big>::make_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                               Global_symbol* gsym) {
  if (gsym->has_plt_offset()) return;
  if (plt_ == nullptr) make_plt_section(symtab, layout);
  plt_->add_entry(symtab, layout, gsym);
}

template <int size, bool big>
uint64_t Target_aarch64<size, big>::tcb_size(const Output_layout* layout) const {
  Program_segment* tls = layout->tls_segment();
  if (tls == nullptr) fail("tls_segment");
  uint64_t align = tls->maximum_alignment();
  uint64_t tcb = 2 * (size / 8);
  return align <= 1 ? tcb : (tcb + align - 1) & ~(align - 1);
}

template <int size, bool big>
unsigned Target_aarch64<size, big>::got_mod_index_entry(Global_symbol_table* symtab,
                                                        Output_layout* layout, Relobj* object) {
  if (got_mod_index_offset_ != ~0u) return got_mod_index_offset_;
  Output_data_got<size, big>* got = got_section(symtab, layout);
  unsigned offset = got->add_constant_pair(0, 0);
  rela_dyn_section(layout)->add_for_local(object, 0, elf::R_AARCH64_TLS_DTPMOD, got, offset, 0);
  got_mod_index_offset_ = offset;
  return offset;
}

template <int size, bool big>
unsigned Target_aarch64<size, big>::add_tlsdesc_slot(Global_symbol_table* symtab,
                                                     Output_layout* layout, Global_symbol* gsym,
                                                     Relobj* object, unsigned index) {
  make_plt_section(symtab, layout);
  if (!plt_->has_tlsdesc_entry()) plt_->set_tlsdesc_got_offset(got_, got_->add_constant(0));
  unsigned offset = static_cast<unsigned>(got_tlsdesc_->current_data_size());
  got_tlsdesc_->set_space_size(offset + 2 * (size / 8));
  Rela* rela = plt_->rela_tlsdesc(layout);
  if (gsym != nullptr)
    rela->add_for_global(gsym, elf::R_AARCH64_TLSDESC, got_tlsdesc_, offset, 0);
  else
    rela->add_local_symbolless(object, index, elf::R_AARCH64_TLSDESC, got_tlsdesc_, offset, 0);
  return offset;
}

template <int size, bool big>
void Target_aarch64<size, big>::do_finalize_sections(Output_layout* layout,
                                                     const Input_object_list*,
                                                     Global_symbol_table* symtab) {
  layout->add_target_dynamic_tags(false, got_plt_, plt_ != nullptr ? plt_->rela_plt() : nullptr,
                                  rela_dyn_, true, false);
  if (plt_ != nullptr && plt_->has_tlsdesc_entry()) {
    layout->add_target_dynamic_address(elf::DT_TLSDESC_PLT, plt_, plt_->tlsdesc_entry_offset());
    layout->add_target_dynamic_address(elf::DT_TLSDESC_GOT, got_, plt_->tlsdesc_got_offset());
  }
  if (copy_relocs_.has_saved_relocs()) copy_relocs_.emit_saved_relocs(rela_dyn_section(layout));
  if (global_offset_table_ != nullptr) {
    uint64_t got_size = got_->current_data_size();
    auto* got_symbol = static_cast<Sized_global_symbol<size>*>(global_offset_table_);
    got_symbol->set_symsize(static_cast<Address>(got_size));
    if (got_size >= 0x8000) got_symbol->set_value(static_cast<Address>(got_symbol->value() + 0x8000));
  }
  if (parameters->doing_static_link() && (plt_ == nullptr || !plt_->has_irelative_relocs()))
    symtab->define_empty_iplt_range(true, layout->has_sections_clause());
}

// ---------------------------------------------------------------- the PLT

template <int size, bool big>
Output_data_plt_aarch64<size, big>::Output_data_plt_aarch64(Output_layout* layout,
                                                            Output_data_space* got_plt,
                                                            Output_data_space* got_irelative)
    : Output_section_data_build(16), got_plt_(got_plt), got_irelative_(got_irelative) {
  rela_ = new AArch64_rela_section<size, big>(false);
  layout->place_output_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, rela_,
                                    SO_PLT_RELOCS, false);
  update_size();
}

template <int size, bool big>
bool Output_data_plt_aarch64<size, big>::is_irelative_entry(const Global_symbol* gsym) const {
  return gsym->type() == elf::STT_ZOV_IFUNC && !gsym->is_undefined() &&
         !gsym->is_from_dynobj() && !gsym->is_preemptible();
}

template <int size, bool big>
void Output_data_plt_aarch64<size, big>::add_entry(Global_symbol_table* symtab,
                                                   Output_layout* layout, Global_symbol* gsym) {
  if (gsym->has_plt_offset()) fail("add_entry");
  constexpr unsigned word = size / 8;
  if (is_irelative_entry(gsym)) {
    gsym->set_plt_offset(irelative_count_ * entry_size);
    ++irelative_count_;
    irelative_.push_back({gsym, nullptr, 0});
    unsigned got_offset = static_cast<unsigned>(got_irelative_->current_data_size());
    got_irelative_->set_space_size(got_offset + word);
    rela_irelative(symtab, layout)->add_global_symbolless(gsym, elf::R_AARCH64_IRELATIVE,
                                                          got_irelative_, got_offset, 0);
  } else {
    gsym->set_plt_offset(first_entry_size + count_ * entry_size);
    ++count_;
    unsigned got_offset = static_cast<unsigned>(got_plt_->current_data_size());
    got_plt_->set_space_size(got_offset + word);
    gsym->set_needs_dynamic_entry();
    rela_->add_for_global(gsym, elf::R_AARCH64_JUMP_SLOT, got_plt_, got_offset, 0);
  }
  update_size();
}

template <int size, bool big>
unsigned Output_data_plt_aarch64<size, big>::add_local_ifunc_entry(Global_symbol_table* symtab,
                                                                   Output_layout* layout,
                                                                   Relobj* object,
                                                                   unsigned index) {
  unsigned plt_offset = irelative_count_ * entry_size;
  ++irelative_count_;
  irelative_.push_back({nullptr, object, index});
  unsigned got_offset = static_cast<unsigned>(got_irelative_->current_data_size());
  got_irelative_->set_space_size(got_offset + size / 8);
  rela_irelative(symtab, layout)->add_local_symbolless(object, index, elf::R_AARCH64_IRELATIVE,
                                                       got_irelative_, got_offset, 0);
  update_size();
  return plt_offset;
}

template <int size, bool big>
AArch64_rela_section<size, big>* Output_data_plt_aarch64<size, big>::rela_irelative(
    Global_symbol_table* symtab, Output_layout* layout) {
  if (irelative_rela_ != nullptr) return irelative_rela_;
  // After the descriptors' relocations, in .rela.plt beside the jump slots.
  rela_tlsdesc(layout);
  irelative_rela_ = new AArch64_rela_section<size, big>(false);
  layout->place_output_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, irelative_rela_,
                                    SO_PLT_RELOCS, false);
  if (irelative_rela_->output_section() != rela_->output_section()) fail("rela_irelative");
  if (parameters->doing_static_link()) {
    symtab->define_in_output_data("__rela_iplt_start", nullptr, DEFINED_PREDEFINED,
                                  irelative_rela_, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                  elf::STV_HIDDEN, 0, false, true);
    symtab->define_in_output_data("__rela_iplt_end", nullptr, DEFINED_PREDEFINED,
                                  irelative_rela_, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                  elf::STV_HIDDEN, 0, true, true);
  }
  return irelative_rela_;
}

template <int size, bool big>
AArch64_rela_section<size, big>* Output_data_plt_aarch64<size, big>::rela_tlsdesc(
    Output_layout* layout) {
  if (tlsdesc_rela_ != nullptr) return tlsdesc_rela_;
  tlsdesc_rela_ = new AArch64_rela_section<size, big>(false);
  layout->place_output_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, tlsdesc_rela_,
                                    SO_PLT_RELOCS, false);
  if (tlsdesc_rela_->output_section() != rela_->output_section()) fail("rela_tlsdesc");
  return tlsdesc_rela_;
}

template <int size, bool big>
uint64_t Output_data_plt_aarch64<size, big>::plt_address_of_global(
    const Global_symbol* gsym) const {
  if (!gsym->has_plt_offset()) fail("plt_offset");
  uint64_t a = this->address() + gsym->plt_offset();
  if (is_irelative_entry(gsym)) a += first_entry_size + uint64_t{entry_size} * count_;
  return a;
}

template <int size, bool big>
uint64_t Output_data_plt_aarch64<size, big>::plt_address_of_local(const Relobj* object,
                                                                  unsigned index) const {
  auto* o = static_cast<const Sized_relobj<size, big>*>(object);
  return this->address() + first_entry_size + uint64_t{entry_size} * count_ +
         o->local_plt_offset(index);
}

namespace {

// adrp x16, PAGE(slot); ldr x17, [x16, #lo12(slot)]; add x16, x16, #lo12(slot); br x17
// (the ILP32 form loads a 32-bit word).
template <int size, bool big>
void write_plt_slot_code(unsigned char* p, uint64_t place, uint64_t slot) {
  using E = Insn_endian;
  uint64_t pages = ((page(slot) - page(place)) >> 12) & 0x1fffff;
  uint32_t adrp = 0x90000010u | static_cast<uint32_t>((pages & 3) << 29) |
                  static_cast<uint32_t>((pages >> 2) << 5);
  uint32_t lo12 = static_cast<uint32_t>(slot & 0xfff);
  uint32_t ldr = size == 64 ? 0xf9400211u | ((lo12 >> 3) << 10) : 0xb9400211u | ((lo12 >> 2) << 10);
  E::w32(p, adrp);
  E::w32(p + 4, ldr);
  E::w32(p + 8, 0x91000210u | (lo12 << 10));
  E::w32(p + 12, 0xd61f0220u);
}

}  // namespace

template <int size, bool big>
void Output_data_plt_aarch64<size, big>::do_write(Output_image_file* of) {
  using E = elf::Endian<big>;
  constexpr unsigned word = size / 8;
  unsigned char* view = of->get_output_view(this->offset(), this->data_size());
  uint64_t plt = this->address();
  uint64_t got_plt = got_plt_->address();
  // First entry: stp x16, x30, [sp, #-16]!, then the slot code for the
  // third reserved word, then nops.
  Insn_endian::w32(view, 0xa9bf7bf0u);
  write_plt_slot_code<size, big>(view + 4, plt + 4, got_plt + 2 * word);
  for (unsigned i = 20; i < first_entry_size; i += 4) Insn_endian::w32(view + i, insn_nop);

  unsigned char* got_view = of->get_output_view(got_plt_->offset(), got_plt_->data_size());
  memset(got_view, 0, reserved_got_words * word);
  unsigned p = first_entry_size;
  for (unsigned i = 0; i < count_; ++i, p += entry_size) {
    uint64_t slot = got_plt + (reserved_got_words + i) * word;
    write_plt_slot_code<size, big>(view + p, plt + p, slot);
    unsigned char* g = got_view + (reserved_got_words + i) * word;
    if (size == 64) E::w64(g, plt); else E::w32(g, static_cast<uint32_t>(plt));
  }
  if (irelative_count_ != irelative_.size()) fail("write");
  if (irelative_count_ != 0) {
    unsigned char* irel_view =
        of->get_output_view(got_irelative_->offset(), got_irelative_->data_size());
    uint64_t irel = got_irelative_->address();
    for (unsigned i = 0; i < irelative_count_; ++i, p += entry_size) {
      write_plt_slot_code<size, big>(view + p, plt + p, irel + i * word);
      const Irelative& r = irelative_[i];
      uint64_t resolver;
      if (r.gsym != nullptr) {
        resolver = symbol_output_value(r.gsym);
      } else {
        auto* o = static_cast<Sized_relobj<size, big>*>(r.object);
        resolver = o->local_symbol(r.index).output_value(o, 0);
      }
      if (size == 64) E::w64(irel_view + i * word, resolver);
      else E::w32(irel_view + i * word, static_cast<uint32_t>(resolver));
    }
  }
  if (has_tlsdesc_entry()) {
    // stp x2, x3, [sp, #-16]!; adrp x2, the .got word; adrp x3, .got.plt;
    // ldr x2, [x2, lo12]; add x3, x3, lo12; br x2; nop; nop
    using I = Insn_endian;
    const uint64_t at = plt + p;
    const uint64_t slot = tlsdesc_got_->address() + tlsdesc_got_offset_;
    auto adrp = [](uint32_t reg, uint64_t place, uint64_t target) {
      uint64_t pages = ((page(target) - page(place)) >> 12) & 0x1fffff;
      return 0x90000000u | reg | static_cast<uint32_t>((pages & 3) << 29) |
             static_cast<uint32_t>((pages >> 2) << 5);
    };
    const uint32_t slot_lo = static_cast<uint32_t>(slot & 0xfff);
    const uint32_t got_plt_lo = static_cast<uint32_t>(got_plt & 0xfff);
    I::w32(view + p, 0xa9bf0fe2u);
    I::w32(view + p + 4, adrp(2, at + 4, slot));
    I::w32(view + p + 8, adrp(3, at + 8, got_plt));
    I::w32(view + p + 12, size == 64 ? 0xf9400042u | ((slot_lo >> 3) << 10)
                                     : 0xb9400042u | ((slot_lo >> 2) << 10));
    I::w32(view + p + 16, (size == 64 ? 0x91000063u : 0x11000063u) | (got_plt_lo << 10));
    I::w32(view + p + 20, 0xd61f0040u);
    I::w32(view + p + 24, insn_nop);
    I::w32(view + p + 28, insn_nop);
    p += tlsdesc_entry_size;
  }
  if (p != this->data_size()) fail("write");
}

// ---------------------------------------------------------------- scanning

template <int size, bool big>
class Target_aarch64<size, big>::Scanner {
 public:
  Scanner(Target_aarch64* target, Global_symbol_table* symtab, Output_layout* layout,
          Object_type* object, unsigned data_shndx, Output_section* os)
      : target_(target), symtab_(symtab), layout_(layout), object_(object),
        data_shndx_(data_shndx), os_(os) {}

  void local(unsigned index, const elf::Rel& rel, const elf::Sym& sym, unsigned shndx,
             bool ordinary);
  void global(const elf::Rel& rel, Global_symbol* gsym);

 private:
  // A dynamic relocation the output cannot carry.
  void unsupported(const Property* p, const char* what) {
    object_->report_error(_("%s: %s"), what,
                          aarch64_reloc_property_table->reloc_name_in_error_message(
                              p != nullptr ? p->code() : 0).c_str());
  }
  Target_aarch64* target_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Object_type* object_;
  unsigned data_shndx_;
  Output_section* os_;
};

template <int size, bool big>
void Target_aarch64<size, big>::Scanner::local(unsigned index, const elf::Rel& rel,
                                               const elf::Sym& sym, unsigned shndx,
                                               bool ordinary) {
  const unsigned code = rel.r_type;
  const Property* p = aarch64_reloc_property_table->find_property(code);
  if (p == nullptr) {
    object_->report_error(_("unsupported reloc %u against local symbol"), code);
    return;
  }
  const unsigned type = elf::elf_st_type(sym.st_info);
  const bool is_ifunc = type == elf::STT_ZOV_IFUNC;
  if (is_ifunc && (p->reference_flags() & ~Property::REF_TLS) != 0 &&
      !object_->has_local_plt_entry(index)) {
    target_->make_plt_section(symtab_, layout_);
    unsigned offset = target_->plt_->add_local_ifunc_entry(symtab_, layout_, object_, index);
    object_->set_local_plt_offset(index, offset);
  }
  const bool pic = position_independent();
  switch (code) {
    case elf::R_AARCH64_ABS64:
      if (!pic) break;
      if (is_ifunc)
        target_->rela_irelative_section(layout_)->add_local_symbolless(
            object_, index, elf::R_AARCH64_IRELATIVE, os_, data_shndx_, rel.r_offset,
            rel.r_addend);
      else
        target_->rela_dyn_section(layout_)->add_relative_for_local(
            object_, index, elf::R_AARCH64_RELATIVE, os_, data_shndx_, rel.r_offset,
            rel.r_addend, false);
      break;
    case elf::R_AARCH64_ABS32:
    case elf::R_AARCH64_ABS16:
      if (pic && (os_->flags() & elf::SHF_ALLOC) != 0 && size == 64)
        unsupported(p, _("requires a dynamic relocation the output cannot carry; recompile with "
                         "-fPIC"));
      break;
    case elf::R_AARCH64_MOVW_UABS_G0: case elf::R_AARCH64_MOVW_UABS_G0_NC:
    case elf::R_AARCH64_MOVW_UABS_G1: case elf::R_AARCH64_MOVW_UABS_G1_NC:
    case elf::R_AARCH64_MOVW_UABS_G2: case elf::R_AARCH64_MOVW_UABS_G2_NC:
    case elf::R_AARCH64_MOVW_UABS_G3:
      if (parameters->options().shared())
        unsupported(p, _("requires a dynamic relocation the output cannot carry; recompile with "
                         "-fPIC"));
      break;
    case elf::R_AARCH64_ADR_GOT_PAGE:
    case elf::R_AARCH64_LD64_GOT_LO12_NC:
    case elf::R_AARCH64_LD64_GOTPAGE_LO15: {
      Output_data_got<size, big>* got = target_->got_section(symtab_, layout_);
      bool added = is_ifunc ? got->add_plt_entry_for_local(object_, index, AARCH64_GOT_STANDARD)
                            : got->add_entry_for_local(object_, index, AARCH64_GOT_STANDARD);
      if (added && pic)
        target_->rela_dyn_section(layout_)->add_relative_for_local(
            object_, index, elf::R_AARCH64_RELATIVE, got,
            object_->local_got_offset(index, AARCH64_GOT_STANDARD, 0), 0, is_ifunc);
      break;
    }
    case elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21:
    case elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC:
    case elf::R_AARCH64_TLSGD_ADR_PAGE21:
    case elf::R_AARCH64_TLSGD_ADD_LO12_NC:
    case elf::R_AARCH64_TLSDESC_ADR_PAGE21:
    case elf::R_AARCH64_TLSDESC_LD64_LO12:
    case elf::R_AARCH64_TLSDESC_ADD_LO12:
    case elf::R_AARCH64_TLSDESC_CALL:
    case elf::R_AARCH64_TLSLD_ADR_PAGE21:
    case elf::R_AARCH64_TLSLD_ADD_LO12_NC: {
      layout_->set_has_static_tls();
      if (optimize_tls_reloc(true, code) == TLS_TO_LOCAL_EXEC) break;
      if (code == elf::R_AARCH64_TLSDESC_CALL) break;
      if (code == elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21 ||
          code == elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC) {
        Output_data_got<size, big>* got = target_->got_section(symtab_, layout_);
        if (!object_->local_has_got_entry(index, AARCH64_GOT_TP_OFFSET, 0)) {
          unsigned off = got->add_constant(0);
          object_->set_local_got_offset(index, AARCH64_GOT_TP_OFFSET, off, 0);
          target_->rela_dyn_section(layout_)->add_local_symbolless(
              object_, index, elf::R_AARCH64_TLS_TPREL, got, off, 0);
        }
        break;
      }
      if (code == elf::R_AARCH64_TLSDESC_ADR_PAGE21 || code == elf::R_AARCH64_TLSDESC_LD64_LO12 ||
          code == elf::R_AARCH64_TLSDESC_ADD_LO12) {
        // A descriptor the loader binds, its offset in the module's block
        // as the addend.
        if (!object_->local_has_got_entry(index, AARCH64_GOT_TLS_DESCRIPTOR, 0))
          object_->set_local_got_offset(
              index, AARCH64_GOT_TLS_DESCRIPTOR,
              target_->add_tlsdesc_slot(symtab_, layout_, nullptr, object_, index), 0);
        break;
      }
      if (code == elf::R_AARCH64_TLSLD_ADR_PAGE21 || code == elf::R_AARCH64_TLSLD_ADD_LO12_NC) {
        target_->got_mod_index_entry(symtab_, layout_, object_);
        break;
      }
      // General dynamic: the module's index, which the loader fills, and
      // the symbol's offset in the module's block.
      Output_data_got<size, big>* got = target_->got_section(symtab_, layout_);
      if (!object_->local_has_got_entry(index, AARCH64_GOT_MODULE_PAIR, 0)) {
        unsigned off = got->add_constant_pair(0, 0);
        object_->set_local_got_offset(index, AARCH64_GOT_MODULE_PAIR, off, 0);
        target_->rela_dyn_section(layout_)->add_for_local(object_, 0, elf::R_AARCH64_TLS_DTPMOD,
                                                          got, off, 0);
        got->replace_got_entry(off / (size / 8) + 1, Got_entry(object_, index, false));
      }
      break;
    }
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G2: case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1_NC: case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0_NC: case elf::R_AARCH64_TLSLE_ADD_TPREL_HI12:
    case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12: case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12_NC:
      layout_->set_has_static_tls();
      if (parameters->options().shared())
        unsupported(p, _("local-exec access in a shared object"));
      break;
    default: break;
  }
  (void)shndx;
  (void)ordinary;
}

template <int size, bool big>
void Target_aarch64<size, big>::Scanner::global(const elf::Rel& rel, Global_symbol* gsym) {
  const unsigned code = rel.r_type;
  const Property* p = aarch64_reloc_property_table->find_property(code);
  if (p == nullptr) {
    object_->report_error(_("unsupported reloc %u against global symbol %s"), code,
                          gsym->readable_name().c_str());
    return;
  }
  if (target_->got_ == nullptr && strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
    target_->got_section(symtab_, layout_);
  const int flags = p->reference_flags();
  const bool is_ifunc = gsym->type() == elf::STT_ZOV_IFUNC;
  if (is_ifunc && (flags & ~Property::REF_TLS) != 0 && !gsym->has_plt_offset())
    target_->make_plt_entry(symtab_, layout_, gsym);
  const General_options& options = parameters->options();
  const bool pic = position_independent();
  switch (p->field_class()) {
    case Property::FC_NONE: return;
    case Property::FC_BRANCH:
      if (code == elf::R_AARCH64_TLSDESC_CALL) break;
      if (gsym->value_known_at_link_time()) return;
      if (gsym->is_from_dynobj() || gsym->is_undefined() || gsym->is_preemptible()) {
        if (gsym->is_undefined() && !gsym->is_from_dynobj() && !options.shared()) return;
        target_->make_plt_entry(symtab_, layout_, gsym);
      }
      return;
    default: break;
  }
  switch (code) {
    case elf::R_AARCH64_ADR_GOT_PAGE:
    case elf::R_AARCH64_LD64_GOT_LO12_NC:
    case elf::R_AARCH64_LD64_GOTPAGE_LO15: {
      Output_data_got<size, big>* got = target_->got_section(symtab_, layout_);
      if (gsym->value_known_at_link_time() && !(is_ifunc && pic)) {
        if (is_ifunc)
          got->add_plt_entry_for_global(gsym, AARCH64_GOT_STANDARD);
        else
          got->add_entry_for_global(gsym, AARCH64_GOT_STANDARD);
        return;
      }
      bool preempt = gsym->is_undefined() || gsym->is_from_dynobj() || gsym->is_preemptible();
      if (preempt || (is_ifunc && pic)) {
        got->add_entry_for_global_with_reloc(gsym, AARCH64_GOT_STANDARD,
                                             target_->rela_dyn_section(layout_),
                                             elf::R_AARCH64_GLOB_DAT);
        return;
      }
      if (got->add_entry_for_global(gsym, AARCH64_GOT_STANDARD) && pic)
        target_->rela_dyn_section(layout_)->add_relative_for_global(
            gsym, elf::R_AARCH64_RELATIVE, got, gsym->got_offset(AARCH64_GOT_STANDARD), 0,
            false);
      return;
    }
    default: break;
  }
  if ((flags & Property::REF_TLS) != 0) {
    layout_->set_has_static_tls();
    const bool is_final = gsym->value_known_at_link_time() || binds_locally(gsym);
    Tls_relax relax = optimize_tls_reloc(is_final, code);
    if (relax == TLS_TO_LOCAL_EXEC || code == elf::R_AARCH64_TLSDESC_CALL) return;
    bool ie = code == elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21 ||
              code == elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC || relax == TLS_TO_INITIAL_EXEC;
    if (ie) {
      Output_data_got<size, big>* got = target_->got_section(symtab_, layout_);
      got->add_entry_for_global_with_reloc(gsym, AARCH64_GOT_TP_OFFSET,
                                           target_->rela_dyn_section(layout_),
                                           elf::R_AARCH64_TLS_TPREL);
      return;
    }
    if (code >= elf::R_AARCH64_TLSLE_MOVW_TPREL_G2 &&
        code <= elf::R_AARCH64_TLSLE_ADD_TPREL_LO12_NC) {
      if (options.shared()) unsupported(p, _("local-exec access in a shared object"));
      return;
    }
    if (code == elf::R_AARCH64_TLSDESC_ADR_PAGE21 || code == elf::R_AARCH64_TLSDESC_LD64_LO12 ||
        code == elf::R_AARCH64_TLSDESC_ADD_LO12) {
      // A descriptor of two words that the loader binds, through the PLT's
      // resolver entry when it binds lazily.
      if (!gsym->has_got_offset(AARCH64_GOT_TLS_DESCRIPTOR))
        gsym->set_got_offset(AARCH64_GOT_TLS_DESCRIPTOR,
                             target_->add_tlsdesc_slot(symtab_, layout_, gsym, nullptr, 0));
      return;
    }
    if (code == elf::R_AARCH64_TLSLD_ADR_PAGE21 || code == elf::R_AARCH64_TLSLD_ADD_LO12_NC) {
      target_->got_mod_index_entry(symtab_, layout_, object_);
      return;
    }
    if (code == elf::R_AARCH64_TLSGD_ADR_PAGE21 || code == elf::R_AARCH64_TLSGD_ADD_LO12_NC) {
      target_->got_section(symtab_, layout_)
          ->add_pair_for_global_with_relocs(gsym, AARCH64_GOT_MODULE_PAIR,
                                            target_->rela_dyn_section(layout_),
                                            elf::R_AARCH64_TLS_DTPMOD, elf::R_AARCH64_TLS_DTPREL);
      return;
    }
    // The module-relative offsets of local-dynamic code need nothing more.
    return;
  }
  // Data and address-forming references.
  const bool absolute = (flags & Property::REF_ABSOLUTE) != 0;
  // A function of a shared object whose address the executable takes: its
  // PLT entry stands for it.
  if (absolute && gsym->is_from_dynobj() && gsym->type() == elf::STT_FUNC && !options.shared()) {
    target_->make_plt_entry(symtab_, layout_, gsym);
    gsym->set_needs_dynsym_value();
  }
  if (p->field_class() == Property::FC_INSN && code != elf::R_AARCH64_ABS64) {
    // Address-forming instructions: pairs that form the address from the
    // place, or absolute halves an executable alone may hold.
    const bool movw = code >= elf::R_AARCH64_MOVW_UABS_G0 && code <= elf::R_AARCH64_MOVW_SABS_G2;
    if (gsym->is_from_dynobj() && !options.shared()) {
      if (gsym->could_need_copy_reloc())
        target_->copy_relocs_.copy_reloc_or_save(symtab_, layout_, gsym, object_, data_shndx_,
                                                 os_, code, rel.r_offset, rel.r_addend,
                                                 target_->rela_dyn_section(layout_));
      return;
    }
    if (options.shared() && (movw || !binds_locally(gsym)) && !gsym->has_plt_offset() &&
        !(gsym->is_undefined() && gsym->weakly_undefined()))
      unsupported(p, _("requires a dynamic relocation the output cannot carry; recompile with "
                       "-fPIC"));
    return;
  }
  if (!gsym->requires_dynamic_reloc(flags)) return;
  if (!options.shared() && gsym->could_need_copy_reloc() &&
      (code != elf::R_AARCH64_ABS64 || !options.pie())) {
    target_->copy_relocs_.copy_reloc_or_save(symtab_, layout_, gsym, object_, data_shndx_, os_,
                                             code, rel.r_offset, rel.r_addend,
                                             target_->rela_dyn_section(layout_));
    return;
  }
  if (code == elf::R_AARCH64_ABS64 && size == 64) {
    if (binds_locally(gsym) && is_ifunc) {
      target_->rela_irelative_section(layout_)->add_global_symbolless(
          gsym, elf::R_AARCH64_IRELATIVE, os_, object_, data_shndx_, rel.r_offset, rel.r_addend);
    } else if (binds_locally(gsym)) {
      target_->rela_dyn_section(layout_)->add_relative_for_global(
          gsym, elf::R_AARCH64_RELATIVE, os_, object_, data_shndx_, rel.r_offset, rel.r_addend,
          false);
    } else {
      target_->rela_dyn_section(layout_)->add_for_global(gsym, elf::R_AARCH64_ABS64, os_,
                                                         object_, data_shndx_, rel.r_offset,
                                                         rel.r_addend);
    }
    return;
  }
  if (gsym->has_plt_offset() && !options.shared()) return;
  unsupported(p, _("requires a dynamic relocation the output cannot carry; recompile with "
                   "-fPIC"));
}

template <int size, bool big>
void Target_aarch64<size, big>::scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                            Object_type* object, unsigned data_shndx,
                                            unsigned sh_type, const unsigned char* relocs,
                                            size_t reloc_count, Output_section* output_section,
                                            bool needs_special_offset_handling,
                                            size_t local_symbol_count,
                                            const unsigned char* local_symbols) {
  if (sh_type == elf::SHT_REL) {
    link_error(_("%s: unsupported REL reloc section"), object->name().c_str());
    return;
  }
  using Records = elf::Records<size, big>;
  Scanner scanner(this, symtab, layout, object, data_shndx, output_section);
  const size_t symbol_count = object->symbol_count();
  // The call of a sequence relaxed to local-exec goes away.
  bool skip_next_call = false;
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = Records::rel(relocs + i * elf::Sizes<size>::rela, true);
    if (rel.r_type == elf::R_AARCH64_CALL26 && skip_next_call) {
      skip_next_call = false;
      continue;
    }
    if (rel.r_type == elf::R_AARCH64_TLSGD_ADR_PAGE21 ||
        rel.r_type == elf::R_AARCH64_TLSLD_ADR_PAGE21) {
      bool is_final = true;
      if (rel.r_sym >= local_symbol_count && rel.r_sym < symbol_count) {
        const Global_symbol* g = object->global_symbol(rel.r_sym);
        if (g != nullptr) {
          g = symtab->resolve_forwards(const_cast<Global_symbol*>(g));
          is_final = g->value_known_at_link_time() || binds_locally(g);
        }
      }
      skip_next_call = optimize_tls_reloc(is_final, rel.r_type) == TLS_TO_LOCAL_EXEC;
    }
    if (size == 32) {
      // The ILP32 target applies no relocation but R_AARCH64_NONE.
      if (rel.r_type != elf::R_AARCH64_NONE)
        object->report_error(_("unsupported reloc %u in an ILP32 object"), rel.r_type);
      continue;
    }
    if (needs_special_offset_handling && !input_offset_is_kept(object, data_shndx, rel.r_offset))
      continue;
    if (rel.r_sym < local_symbol_count) {
      if (local_symbols == nullptr) fail("scan_relocs");
      elf::Sym sym = Records::sym(local_symbols + uint64_t{rel.r_sym} * elf::Sizes<size>::sym);
      bool ordinary;
      unsigned shndx;
      if (!scan_local_symbol_section(object, symtab, local_symbols, rel.r_sym, &shndx, &ordinary))
        continue;
      scanner.local(rel.r_sym, rel, sym, shndx, ordinary);
    } else {
      Global_symbol* gsym = scan_global_symbol(object, symtab, rel.r_sym);
      if (gsym == nullptr) continue;
      scanner.global(rel, gsym);
    }
  }
}

// ---------------------------------------------------------------- applying

namespace {

enum Reloc_status { RELOC_OK = 0, RELOC_OVERFLOW = 1, RELOC_BAD = 2 };

struct Insn_field {
  uint32_t mask;
  int first, second;
};

const Insn_field insn_field_table[] = {
    {0, -1, -1},          {0x1fffe0, 5, -1}, {0xffffe0, 5, -1}, {0x60ffffe0, 29, 5},
    {0x60ffffe0, 29, 5},  {0x3ffc00, 10, -1}, {0x3ffc00, 10, -1}, {0x7ffe0, 5, -1},
    {0xffffe0, 5, -1},    {0x3ffffff, 0, -1}, {0x3ffffff, 0, -1},
};

template <bool big>
Reloc_status reloc_common(unsigned char* view, uint64_t value, const Property* p) {
  using E = Insn_endian;
  const Insn_field& f = insn_field_table[p->insn_kind()];
  if (f.second != -1 || f.first == -1) fail("reloc_common");
  uint64_t bits = p->field_bits(static_cast<int64_t>(value));
  uint32_t w = E::r32(view);
  w = (w & ~f.mask) | static_cast<uint32_t>(bits << f.first);
  E::w32(view, w);
  return p->overflow_ok(static_cast<int64_t>(value)) ? RELOC_OK : RELOC_OVERFLOW;
}

template <bool big>
Reloc_status write_signed_movw(unsigned char* view, uint64_t value, const Property* p) {
  using E = Insn_endian;
  int64_t v = static_cast<int64_t>(value);
  uint32_t w = E::r32(view) & 0x9fe0001fu;
  uint64_t bits;
  if (v < 0) {
    bits = p->field_bits(~v);
  } else {
    bits = p->field_bits(v);
    w |= 0x40000000u;
  }
  E::w32(view, w | static_cast<uint32_t>(bits << 5));
  return p->overflow_ok(v) ? RELOC_OK : RELOC_OVERFLOW;
}

template <bool big>
void write_adr_imm(unsigned char* view, uint64_t imm) {
  using E = Insn_endian;
  uint32_t w = E::r32(view) & 0x9f00001fu;
  w |= static_cast<uint32_t>((imm & 3) << 29) | static_cast<uint32_t>(((imm & 0x1fffff) >> 2) << 5);
  E::w32(view, w);
}

template <bool big>
Reloc_status write_page(unsigned char* view, uint64_t target, uint64_t place, bool check) {
  int64_t diff = static_cast<int64_t>(page(target) - page(place));
  write_adr_imm<big>(view, (static_cast<uint64_t>(diff) >> 12) & 0x1fffff);
  if (check && (diff < -(int64_t{1} << 32) || diff >= (int64_t{1} << 32))) return RELOC_OVERFLOW;
  return RELOC_OK;
}

template <bool big>
Reloc_status write_data(unsigned char* view, unsigned width, uint64_t value, const Property* p) {
  using E = elf::Endian<big>;
  switch (width) {
    case 2: E::w16(view, static_cast<uint16_t>(value)); break;
    case 4: E::w32(view, static_cast<uint32_t>(value)); break;
    default: E::w64(view, value); break;
  }
  return p->overflow_ok(static_cast<int64_t>(value)) ? RELOC_OK : RELOC_OVERFLOW;
}

unsigned data_width(unsigned code) {
  switch (code) {
    case elf::R_AARCH64_ABS64: case elf::R_AARCH64_PREL64: return 8;
    case elf::R_AARCH64_ABS16: case elf::R_AARCH64_PREL16: return 2;
    case elf::R_AARCH64_NONE: return 0;
    default: return 4;
  }
}

// The place's field width in bytes, 8 for data words of eight bytes.
unsigned field_size(unsigned code) {
  const Property* p = aarch64_reloc_property_table->find_property(code);
  if (p == nullptr || p->field_class() == Property::FC_NONE) return 0;
  return p->field_class() == Property::FC_DATA ? data_width(code) : 4;
}

}  // namespace

template <int size, bool big>
void Target_aarch64<size, big>::relocate_section(const Context* context, unsigned sh_type,
                                                 const unsigned char* relocs, size_t reloc_count,
                                                 Output_section* output_section,
                                                 bool needs_special_offset_handling,
                                                 unsigned char* view, Address view_address,
                                                 uint64_t view_size,
                                                 const Reloc_symbol_overrides*) {
  if (sh_type != elf::SHT_RELA) fail("relocate_section");
  if (size == 32) return;
  using Records = elf::Records<size, big>;
  Object_type* object = context->object;
  const bool shared = parameters->options().shared();
  const bool alloc = (output_section->flags() & elf::SHF_ALLOC) != 0;
  Reloc_symbol_resolver<size, big> resolver(context);
  // The call of a general- or local-dynamic sequence relaxed to
  // local-exec is gone: its relocation is passed over.
  bool skip_next_call = false;
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = Records::rel(relocs + i * elf::Sizes<size>::rela, true);
    const unsigned code = rel.r_type;
    if (code == elf::R_AARCH64_CALL26 && skip_next_call) {
      skip_next_call = false;
      continue;
    }
    uint64_t offset = rel.r_offset;
    if (needs_special_offset_handling && !context->merged_output_offset(&offset)) continue;
    std::string where;
    auto error = [&](const char* format, const std::string& arg) {
      if (where.empty()) where = context->describe_location(rel.r_offset);
      link_error_at_location(where.c_str(), format, arg.c_str());
    };
    const Property* p = aarch64_reloc_property_table->find_property(code);
    // Codes without a record only: the implemented mark changes the
    // wording of messages, not what is relocated.
    if (p == nullptr) {
      error(_("cannot relocate %s in object file"),
            aarch64_reloc_property_table->reloc_name_in_error_message(code));
      continue;
    }
    if (code == elf::R_AARCH64_NONE) continue;
    unsigned width = field_size(code);
    if (offset > view_size || width > view_size - offset) {
      if (where.empty()) where = context->describe_location(rel.r_offset);
      link_error_at_location(where.c_str(), _("reloc has bad offset %zu"),
                             static_cast<size_t>(rel.r_offset));
      continue;
    }
    unsigned char* place = view + offset;
    const uint64_t P = view_address + offset;
    const int64_t A = rel.r_addend;

    const Global_symbol* gsym;
    const Local_symbol_value<size>* psymval;
    bool discarded;
    if (!resolver.resolve(rel, &gsym, &psymval, &discarded)) continue;
    // The scan made no GOT entry for a symbol that is gone.
    if (discarded &&
        ((code >= elf::R_AARCH64_MOVW_GOTOFF_G0 && code <= elf::R_AARCH64_LD64_GOTPAGE_LO15) ||
         (p->reference_flags() & Property::REF_TLS) != 0))
      continue;
    // S + A, through the PLT where the symbol uses it.
    uint64_t S;
    const int ref = p->reference_flags();
    if (gsym != nullptr && (ref & Property::REF_TLS) == 0 &&
        gsym->should_use_plt_offset(ref) && gsym->has_plt_offset()) {
      S = do_plt_address_for_global(gsym);
    } else if (gsym == nullptr && psymval->is_ifunc_symbol() &&
               object->has_local_plt_entry(rel.r_sym)) {
      S = do_plt_address_for_local(object, rel.r_sym);
    } else if (gsym == nullptr) {
      // A local's addend picks the piece of a merged section.
      S = psymval->output_value(object, static_cast<Address>(A)) - static_cast<uint64_t>(A);
    } else {
      S = psymval->output_value(object, 0);
    }
    const uint64_t SA = S + static_cast<uint64_t>(A);
    auto got_address = [&](unsigned kind) -> uint64_t {
      unsigned off;
      if (gsym != nullptr) {
        if (!gsym->has_got_offset(kind)) fail("got_offset");
        off = gsym->got_offset(kind);
      } else {
        if (!object->local_has_got_entry(rel.r_sym, kind, 0)) fail("got_offset");
        off = object->local_got_offset(rel.r_sym, kind, 0);
      }
      // Descriptors live in their own area of .got.plt.
      if (kind == AARCH64_GOT_TLS_DESCRIPTOR) return got_tlsdesc_->address() + off;
      return got_->address() + off;
    };
    auto tp_offset = [&]() -> uint64_t {
      // A thread-local symbol's value is its offset in the TLS segment.
      return psymval->output_value(object, static_cast<Address>(A)) + tcb_size(context->layout);
    };
    Reloc_status status = RELOC_OK;
    // Whether a dynamic relocation will write the place instead: by
    // default the link-time value is written there all the same.
    bool left_to_loader = false;
    if (alloc && gsym != nullptr && !parameters->options().apply_dynamic_relocs() &&
        (shared || parameters->options().pie()) && gsym->requires_dynamic_reloc(ref))
      left_to_loader = code != elf::R_AARCH64_ABS64 || !binds_locally(gsym);
    switch (code) {
      case elf::R_AARCH64_ABS64:
      case elf::R_AARCH64_ABS32:
      case elf::R_AARCH64_ABS16:
        if (!left_to_loader) status = write_data<big>(place, width, SA, p);
        break;
      case elf::R_AARCH64_PREL64:
      case elf::R_AARCH64_PREL32:
      case elf::R_AARCH64_PREL16:
        status = write_data<big>(place, width, SA - P, p);
        break;
      case elf::R_AARCH64_MOVW_UABS_G0: case elf::R_AARCH64_MOVW_UABS_G0_NC:
      case elf::R_AARCH64_MOVW_UABS_G1: case elf::R_AARCH64_MOVW_UABS_G1_NC:
      case elf::R_AARCH64_MOVW_UABS_G2: case elf::R_AARCH64_MOVW_UABS_G2_NC:
      case elf::R_AARCH64_MOVW_UABS_G3:
      case elf::R_AARCH64_ADD_ABS_LO12_NC:
      case elf::R_AARCH64_LDST8_ABS_LO12_NC: case elf::R_AARCH64_LDST16_ABS_LO12_NC:
      case elf::R_AARCH64_LDST32_ABS_LO12_NC: case elf::R_AARCH64_LDST64_ABS_LO12_NC:
      case elf::R_AARCH64_LDST128_ABS_LO12_NC:
        status = reloc_common<big>(place, SA, p);
        break;
      case elf::R_AARCH64_MOVW_SABS_G0: case elf::R_AARCH64_MOVW_SABS_G1:
      case elf::R_AARCH64_MOVW_SABS_G2:
        status = write_signed_movw<big>(place, SA, p);
        break;
      case elf::R_AARCH64_LD_PREL_LO19:
      case elf::R_AARCH64_TSTBR14:
      case elf::R_AARCH64_CONDBR19:
        status = reloc_common<big>(place, SA - P, p);
        break;
      case elf::R_AARCH64_ADR_PREL_LO21: {
        int64_t d = static_cast<int64_t>(SA - P);
        write_adr_imm<big>(place, static_cast<uint64_t>(d) & 0x1fffff);
        status = p->overflow_ok(d) ? RELOC_OK : RELOC_OVERFLOW;
        break;
      }
      case elf::R_AARCH64_ADR_PREL_PG_HI21:
        status = write_page<big>(place, SA, P, true);
        break;
      case elf::R_AARCH64_ADR_PREL_PG_HI21_NC:
        status = write_page<big>(place, SA, P, false);
        break;
      case elf::R_AARCH64_JUMP26:
      case elf::R_AARCH64_CALL26: {
        uint64_t target = SA;
        // A call to an undefined weak symbol without a PLT entry goes on
        // to the next instruction.
        if (gsym != nullptr && gsym->is_undefined() && !gsym->has_plt_offset())
          target = P + 4;
        else
          target = branch_target(static_cast<AArch64_relobj<size, big>*>(object),
                                 context->data_shndx, code, gsym, rel.r_sym,
                                 static_cast<uint64_t>(A), P, target);
        status = reloc_common<big>(place, target - P, p);
        break;
      }
      case elf::R_AARCH64_ADR_GOT_PAGE:
        status = write_page<big>(place, got_address(AARCH64_GOT_STANDARD) + static_cast<uint64_t>(A),
                                 P, true);
        break;
      case elf::R_AARCH64_LD64_GOT_LO12_NC:
        status = reloc_common<big>(place, got_address(AARCH64_GOT_STANDARD) + static_cast<uint64_t>(A),
                                   p);
        break;
      case elf::R_AARCH64_LD64_GOTPAGE_LO15: {
        // The offset from the page of _GLOBAL_OFFSET_TABLE_, which a GOT of
        // 0x8000 bytes or more puts 0x8000 past the GOT's start.
        const uint64_t bias = got_->current_data_size() >= 0x8000 ? 0x8000 : 0;
        const uint64_t value =
            got_address(AARCH64_GOT_STANDARD) + static_cast<uint64_t>(A) - page(got_->address() + bias);
        status = value % 8 != 0 ? RELOC_OVERFLOW : reloc_common<big>(place, value, p);
        break;
      }
      case elf::R_AARCH64_TLSLE_MOVW_TPREL_G2: case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1:
      case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0:
        status = write_signed_movw<big>(place, tp_offset(), p);
        break;
      case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1_NC: case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0_NC:
      case elf::R_AARCH64_TLSLE_ADD_TPREL_HI12: case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12:
      case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12_NC:
        status = reloc_common<big>(place, tp_offset(), p);
        break;
      case elf::R_AARCH64_TLSLD_ADD_DTPREL_HI12: case elf::R_AARCH64_TLSLD_ADD_DTPREL_LO12_NC:
      case elf::R_AARCH64_TLSLD_MOVW_DTPREL_G1: case elf::R_AARCH64_TLSLD_MOVW_DTPREL_G0_NC:
        // Relaxed local-dynamic code adds these to the thread pointer
        // plus the TCB: the module's offset from its TLS block.
        status = reloc_common<big>(place, tp_offset() - tcb_size(context->layout), p);
        break;
      default: {
        // The GOT-indirect and descriptor TLS sequences.
        const bool is_final = gsym == nullptr || gsym->value_known_at_link_time() ||
                              binds_locally(gsym);
        Tls_relax relax = optimize_tls_reloc(is_final, code);
        uint32_t insn = Insn_endian::r32(place);
        if (relax == TLS_TO_LOCAL_EXEC) {
          // Local-dynamic code asks for the start of the module's block,
          // the TCB's end.
          uint64_t tp = code == elf::R_AARCH64_TLSLD_ADR_PAGE21 ||
                                code == elf::R_AARCH64_TLSLD_ADD_LO12_NC
                            ? tcb_size(context->layout)
                            : tp_offset();
          switch (code) {
            case elf::R_AARCH64_TLSGD_ADR_PAGE21:
            case elf::R_AARCH64_TLSLD_ADR_PAGE21: {
              // adrp x0; add x0, x0; bl __tls_get_addr becomes
              // mrs x0, tpidr_el0; add x0, x0, #hi12, lsl #12; add x0, x0, #lo12.
              if (view_size - offset < 12 || Insn_endian::r32(place) != 0x90000000u ||
                  Insn_endian::r32(place + 4) != 0x91000000u ||
                  Insn_endian::r32(place + 8) != 0x94000000u) {
                link_error(_("unexpected reloc insn sequence while relaxing tls gd to le for "
                             "reloc %u."),
                           code);
                status = RELOC_BAD;
                break;
              }
              if (tp > 0xffffff) {
                status = RELOC_OVERFLOW;
                break;
              }
              Insn_endian::w32(place, 0xd53bd040u);
              Insn_endian::w32(place + 4,
                               0x91400000u | static_cast<uint32_t>(((tp >> 12) & 0xfff) << 10));
              Insn_endian::w32(place + 8, 0x91000000u | static_cast<uint32_t>((tp & 0xfff) << 10));
              skip_next_call = true;
              break;
            }
            case elf::R_AARCH64_TLSGD_ADD_LO12_NC:
            case elf::R_AARCH64_TLSLD_ADD_LO12_NC:
              // Rewritten with the ADRP before it: the opcode bits alone
              // (the immediate below them is already written).
              if ((insn & 0xffc00000u) != 0x91400000u) status = RELOC_BAD;
              break;
            case elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21:
              Insn_endian::w32(place, 0xd2a00000u | (insn & 0x1f) | static_cast<uint32_t>(((tp >> 16) & 0xffff) << 5));
              break;
            case elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC:
              Insn_endian::w32(place, 0xf2800000u | (insn & 0x1f) | static_cast<uint32_t>((tp & 0xffff) << 5));
              break;
            case elf::R_AARCH64_TLSDESC_ADR_PAGE21:
              Insn_endian::w32(place, 0xd2a00000u | static_cast<uint32_t>(((tp >> 16) & 0xffff) << 5));
              break;
            case elf::R_AARCH64_TLSDESC_LD64_LO12:
              Insn_endian::w32(place, 0xf2800000u | static_cast<uint32_t>((tp & 0xffff) << 5));
              break;
            case elf::R_AARCH64_TLSDESC_ADD_LO12:
            case elf::R_AARCH64_TLSDESC_CALL:
              Insn_endian::w32(place, insn_nop);
              break;
            default: fail("relocate_tls");
          }
          if (tp >= (uint64_t{1} << 32))
            error(_("relocation overflow in %s"), p->name());
          break;
        }
        if (relax == TLS_TO_INITIAL_EXEC || code == elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21 ||
            code == elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC) {
          uint64_t g = got_address(AARCH64_GOT_TP_OFFSET);
          switch (code) {
            case elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21:
              status = write_page<big>(place, g, P, true);
              break;
            case elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC:
              status = reloc_common<big>(place, g, p);
              break;
            case elf::R_AARCH64_TLSDESC_ADR_PAGE21:
              Insn_endian::w32(place, 0x90000000u);
              status = write_page<big>(place, g, P, true);
              break;
            case elf::R_AARCH64_TLSDESC_LD64_LO12:
              Insn_endian::w32(place, 0xf9400000u | static_cast<uint32_t>(((g & 0xfff) >> 3) << 10));
              break;
            case elf::R_AARCH64_TLSDESC_ADD_LO12:
            case elf::R_AARCH64_TLSDESC_CALL:
              Insn_endian::w32(place, insn_nop);
              break;
            default:
              error(_("%s: relaxing this sequence is not supported yet"),
                    aarch64_reloc_property_table->reloc_name_in_error_message(code));
              break;
          }
          break;
        }
        if (code == elf::R_AARCH64_TLSDESC_CALL) break;
        if (code == elf::R_AARCH64_TLSGD_ADR_PAGE21 || code == elf::R_AARCH64_TLSGD_ADD_LO12_NC ||
            code == elf::R_AARCH64_TLSLD_ADR_PAGE21 || code == elf::R_AARCH64_TLSLD_ADD_LO12_NC) {
          const bool gd = code == elf::R_AARCH64_TLSGD_ADR_PAGE21 ||
                          code == elf::R_AARCH64_TLSGD_ADD_LO12_NC;
          if (!gd && got_mod_index_offset_ == ~0u) fail("got_mod_index_entry");
          uint64_t x = (gd ? got_address(AARCH64_GOT_MODULE_PAIR)
                           : got_->address() + got_mod_index_offset_) +
                       static_cast<uint64_t>(A);
          if (code == elf::R_AARCH64_TLSGD_ADR_PAGE21 || code == elf::R_AARCH64_TLSLD_ADR_PAGE21)
            status = write_page<big>(place, x, P, true);
          else
            status = reloc_common<big>(place, x, p);
          break;
        }
        if (gsym != nullptr ? gsym->has_got_offset(AARCH64_GOT_TLS_DESCRIPTOR)
                            : object->local_has_got_entry(rel.r_sym, AARCH64_GOT_TLS_DESCRIPTOR, 0)) {
          uint64_t g = got_address(AARCH64_GOT_TLS_DESCRIPTOR);
          if (code == elf::R_AARCH64_TLSDESC_ADR_PAGE21) {
            status = write_page<big>(place, g, P, true);
            break;
          }
          if (code == elf::R_AARCH64_TLSDESC_LD64_LO12 || code == elf::R_AARCH64_TLSDESC_ADD_LO12) {
            status = reloc_common<big>(place, g, p);
            break;
          }
        }
        error(_("%s is not supported yet"),
              aarch64_reloc_property_table->reloc_name_in_error_message(code));
        break;
      }
    }
    if (status == RELOC_OVERFLOW)
      error(_("relocation overflow in %s"), p->name());
    else if (status == RELOC_BAD)
      error(_("unexpected opcode while processing relocation %s"), p->name());
    if (gsym != nullptr) resolver.check_global(rel, gsym);
  }
}

// ---------------------------------------------------------------- relaxation

namespace {

// The group size --stub-group-size asks for: 1 is the default, a little
// less than a branch's reach so that the group's own code fits too.
uint32_t aarch64_stub_group_size(int64_t option) {
  uint64_t magnitude = option < 0 ? static_cast<uint64_t>(-option) : static_cast<uint64_t>(option);
  if (magnitude == 1) return 0x7ffbffc;
  return static_cast<uint32_t>(std::min<uint64_t>(magnitude, 0xffffffffu));
}

}  // namespace

template <int size, bool big>
void Target_aarch64<size, big>::create_stub_groups(Output_layout* layout) {
  stub_group_size_ = aarch64_stub_group_size(parameters->options().stub_group_size());
  for (Output_section* os : layout->section_list()) {
    if ((os->flags() & (elf::SHF_ALLOC | elf::SHF_EXECINSTR)) !=
        (elf::SHF_ALLOC | elf::SHF_EXECINSTR))
      continue;
    const auto& inputs = os->inputs();
    auto is_input = [](const Output_section::Input& in) {
      return in.object != nullptr && (in.data == nullptr || in.relaxed);
    };
    std::vector<Stub_group_entry> entries;
    for (const Output_section::Input& in : inputs)
      entries.push_back({in.data != nullptr && !in.relaxed && in.align == 0
                             ? in.data->addralign()
                             : in.align,
                         in.size, is_input(in)});
    std::vector<Output_relaxed_input_section*> relaxed;
    for (const Stub_group& g : group_stub_sections(entries, stub_group_size_, true)) {
      const Output_section::Input& own = inputs[g.owner];
      if (own.relaxed) fail("create_stub_group");
      auto* object = static_cast<AArch64_relobj<size, big>*>(own.object);
      auto owner = std::make_unique<AArch64_input_section<size, big>>(object, own.shndx);
      elf::Shdr h = object->do_section_header(own.shndx);
      // The placed size: a compressed input's is its size uncompressed.
      if (own.size > 0xffffffffu || h.sh_addralign > 0xffffffffu) {
        // Stub tables count their owner's bytes in 32 bits.
        object->report_error(_("section %u is too large to carry branch stubs"), own.shndx);
        continue;
      }
      owner->init(own.size, h.sh_addralign, os->address() + own.offset,
                  os->is_offset_valid() ? os->offset() + own.offset : own.offset);
      auto table = std::make_unique<Stub_table<size, big>>(owner.get());
      table->set_address((owner->address() + owner->data_size() + 7) & ~uint64_t{7});
      table->set_file_offset(owner->offset() + owner->data_size());
      table->set_data_size(0);
      owner->set_stub_table(table.get());
      for (size_t i = g.first; i <= g.last; ++i)
        if (is_input(inputs[i]))
          static_cast<AArch64_relobj<size, big>*>(inputs[i].object)
              ->set_stub_table(inputs[i].shndx, table.get());
      relaxed.push_back(owner.get());
      stub_tables_.push_back(std::move(table));
      input_sections_.push_back(std::move(owner));
    }
    if (!relaxed.empty()) os->convert_input_sections_to_relaxed_sections(relaxed);
  }
}

template <int size, bool big>
uint64_t Target_aarch64<size, big>::branch_target(AArch64_relobj<size, big>* object,
                                                  unsigned shndx, unsigned code,
                                                  const Global_symbol* gsym, unsigned r_sym,
                                                  uint64_t addend, uint64_t location,
                                                  uint64_t destination) const {
  Stub_kind kind = stub_type_for_reloc(code, location, destination);
  if (kind == SK_NONE) return destination;
  Stub_table<size, big>* table = object->stub_table(shndx);
  if (table == nullptr) return destination;
  Reloc_stub_key key = gsym != nullptr
                           ? make_reloc_stub_key(kind, ~0u, gsym, gsym->name(), addend)
                           : make_reloc_stub_key(kind, r_sym, object, object->name().c_str(), addend);
  const Reloc_stub* stub = table->find_reloc_stub(key);
  return stub == nullptr ? destination : table->reloc_stub_address(*stub);
}

template <int size, bool big>
void Target_aarch64<size, big>::scan_object_for_stubs(AArch64_relobj<size, big>* object,
                                                      Global_symbol_table* symtab) {
  using Records = elf::Records<size, big>;
  const General_options& options = parameters->options();
  const bool errata = options.fix_cortex_a53_843419() || options.fix_cortex_a53_835769();
  const unsigned shnum = object->shnum();
  const unsigned local_count = object->local_symbol_count();
  const unsigned symtab_shndx = object->symtab_shndx();
  // Where section t is in this layout, 0 when it has no place.
  auto section_address = [&](unsigned t, uint64_t* address) {
    if (t == 0 || t >= shnum) return false;
    Output_section* os = object->output_section(t);
    if (!is_real_output_section(os) || !os->is_address_valid()) return false;
    uint64_t off = object->output_section_offset(t);
    if (off != invalid_address) {
      *address = os->address() + off;
      return true;
    }
    const Output_relaxed_input_section* r = os->find_relaxed_input_section(object, t);
    if (r == nullptr || !r->is_address_valid()) return false;
    *address = r->address();
    return true;
  };
  for (unsigned i = 1; i < shnum; ++i) {
    elf::Shdr h = object->do_section_header(i);
    if (errata && h.sh_size != 0 && (h.sh_flags & (elf::SHF_ALLOC | elf::SHF_EXECINSTR)) != 0 &&
        h.sh_type == elf::SHT_PROGBITS && !symtab->section_was_folded(object, i)) {
      uint64_t a;
      if (section_address(i, &a)) scan_section_for_errata(object, i, a);
    }
    // The ILP32 relocation codes are 8 bits wide: no branch needs a stub.
    if (size == 32 || h.sh_type != elf::SHT_RELA || h.sh_size == 0) continue;
    if (object->elf_reader().adjust_section_index(h.sh_link) != symtab_shndx) continue;
    if (h.sh_entsize != elf::Sizes<size>::rela || h.sh_size % h.sh_entsize != 0) continue;
    unsigned t = object->elf_reader().adjust_section_index(h.sh_info);
    if (t >= shnum) continue;
    elf::Shdr th = object->do_section_header(t);
    if (th.sh_size == 0 || (th.sh_flags & elf::SHF_ALLOC) == 0 ||
        th.sh_type != elf::SHT_PROGBITS || symtab->section_was_folded(object, t))
      continue;
    uint64_t base;
    if (!section_address(t, &base) || object->output_section(t)->name() == ".eh_frame") continue;
    Stub_table<size, big>* table = object->stub_table(t);
    uint64_t bytes_size = 0;
    const unsigned char* relocs = object->section_bytes(i, &bytes_size, false);
    if (relocs == nullptr || bytes_size != h.sh_size) continue;
    const size_t count = h.sh_size / h.sh_entsize;
    for (size_t k = 0; k < count; ++k) {
      elf::Rel rel = Records::rel(relocs + k * elf::Sizes<size>::rela, true);
      if (rel.r_type != elf::R_AARCH64_JUMP26 && rel.r_type != elf::R_AARCH64_CALL26) continue;
      if (rel.r_sym >= object->symbol_count() || rel.r_offset > th.sh_size) continue;
      const uint64_t addend = static_cast<uint64_t>(rel.r_addend);
      uint64_t destination;
      const Global_symbol* gsym = nullptr;
      if (rel.r_sym >= local_count) {
        Global_symbol* g = object->global_symbol(rel.r_sym);
        if (g == nullptr) fail("scan_reloc_section_for_stubs");
        g = symtab->resolve_forwards(g);
        gsym = g;
        const Property* p = aarch64_reloc_property_table->find_property(rel.r_type);
        if (g->has_plt_offset() &&
            (g->type() == elf::STT_ZOV_IFUNC || g->should_use_plt_offset(p->reference_flags()))) {
          if (plt_ == nullptr) fail("plt_section");
          destination = do_plt_address_for_global(g) + addend;
        } else if (g->is_undefined()) {
          if (parameters->debug(DEBUG_TARGET))
            link_debug(_("stub: not creating a stub for undefined symbol %s in file %s"),
                         g->name(), object->name().c_str());
          continue;
        } else {
          Global_symbol_table::Final_value_status status;
          uint64_t v = symtab->compute_final_value<size>(
              static_cast<const Sized_global_symbol<size>*>(g), &status);
          if (status == Global_symbol_table::VALUE_NO_OUTPUT_SECTION) continue;
          destination = v + addend;
        }
      } else {
        const Local_symbol_value<size>& lv = object->local_symbol(rel.r_sym);
        bool ordinary;
        unsigned sym_shndx = lv.input_shndx(&ordinary);
        if (!ordinary || sym_shndx == 0) {
          destination = lv.value() + addend;
        } else {
          if (sym_shndx >= shnum) continue;
          Output_section* os = object->output_section(sym_shndx);
          // Branches into discarded or folded code: the relocation says so.
          if (!is_real_output_section(os) || !os->is_address_valid()) continue;
          uint64_t off = object->output_section_offset(sym_shndx);
          if (off != invalid_address)
            destination = os->address() + off + lv.value() + addend;
          else
            destination = os->output_address(object, sym_shndx, lv.value() + addend);
        }
      }
      const uint64_t location = base + rel.r_offset;
      Stub_kind kind = stub_type_for_reloc(rel.r_type, location, destination);
      // Without a table (its owner could not carry one) relocation
      // reports the branch out of reach.
      if (kind == SK_NONE || table == nullptr) continue;
      Reloc_stub_key key =
          gsym != nullptr
              ? make_reloc_stub_key(kind, ~0u, gsym, gsym->name(), addend)
              : make_reloc_stub_key(kind, rel.r_sym, object, object->name().c_str(), addend);
      Reloc_stub* stub = table->find_reloc_stub(key);
      if (stub == nullptr) stub = table->add_reloc_stub(key);
      if (destination == invalid_stub_address) fail("set_destination_address");
      stub->destination = destination;
    }
  }
}

template <int size, bool big>
bool Target_aarch64<size, big>::do_relax(int pass, Input_object_list* objects,
                                         Global_symbol_table* symtab, Output_layout* layout,
                                         const Task* task) {
  if (parameters->options().relocatable()) fail("do_relax");
  if (pass == 1) {
    create_stub_groups(layout);
  } else {
    for (const auto& table : stub_tables_) {
      AArch64_input_section<size, big>* owner = table->owner();
      uint64_t a = owner->table_offset();
      table->set_address(owner->address() + a);
      table->set_file_offset(owner->offset() + a);
      if (!table->is_data_size_valid()) table->finalize_data_size();
    }
  }
  for (Relobj* base : objects->relobjs()) {
    auto* object = static_cast<AArch64_relobj<size, big>*>(base);
    File_read* file = base->input_file() != nullptr ? &base->input_file()->file() : nullptr;
    bool lock = file != nullptr && task != nullptr && !file->is_locked();
    if (lock) file->lock(const_cast<Task*>(task));
    scan_object_for_stubs(object, symtab);
    if (lock) file->unlock_file(const_cast<Task*>(task));
  }
  // One table that grew per pass: its owner takes the new size, and the
  // layout is made again.
  for (const auto& table : stub_tables_) {
    if (!table->update_data_size_changed()) continue;
    AArch64_input_section<size, big>* owner = table->owner();
    uint64_t address = owner->address(), offset = owner->offset();
    owner->reset_layout_state();
    owner->set_address(address);
    owner->set_file_offset(offset);
    owner->finalize_data_size();
    return true;
  }
  return false;
}

template <int size, bool big>
void AArch64_relobj<size, big>::do_relocate_sections(Global_symbol_table* symtab,
                                                     Output_layout* layout,
                                                     const unsigned char* headers,
                                                     Output_image_file* of,
                                                     Output_view_table* views) {
  Base::do_relocate_sections(symtab, layout, headers, of, views);
  if (parameters->options().relocatable()) return;
  for (unsigned i = 1; i < this->shnum() && i < views->size(); ++i) {
    Stub_table<size, big>* table = stub_table(i);
    if (table == nullptr) continue;
    const Section_output_view& v = (*views)[i];
    if (v.view == nullptr || v.is_input_output_view) continue;
    AArch64_input_section<size, big>* owner = table->owner();
    if (owner->relobj() == this && owner->shndx() == i && !table->reloc_stubs().empty()) {
      uint64_t at = table->address() - v.address, n = table->data_size();
      if (table->address() < v.address || at > v.view_size || n > v.view_size - at)
        fail("do_relocate_sections");
      table->write_reloc_stubs(v.view + at);
    }
    fix_errata(table, i, v, of);
  }
}

// ---------------------------------------------------------------- errata

namespace {

enum Ldst_class {
  LDST_NONE, LDST_EXCLUSIVE, LDST_PAIR, LDST_LITERAL, LDST_UNSCALED, LDST_REGISTER,
  LDST_UNSIGNED, LDST_SIMD_MULTIPLE, LDST_SIMD_SINGLE,
};

// A load or store as the erratum tests see it.
struct Ldst {
  Ldst_class cls = LDST_NONE;
  unsigned first = 0, last = 0;
  bool pair = false, load = false;
};

Ldst decode_ldst(uint32_t w) {
  Ldst r;
  if ((w & 0x0a000000) != 0x08000000) return r;
  const unsigned rt = w & 0x1f, rt2 = (w >> 10) & 0x1f;
  const bool l = (w >> 22) & 1, v = (w >> 26) & 1;
  const unsigned opc = (w >> 22) & 3;
  const bool single_load = v ? l : opc != 0;
  r.first = r.last = rt;
  if (((w >> 24) & 0x3f) == 0x08) {
    r.cls = LDST_EXCLUSIVE;
    r.pair = (w >> 21) & 1;
    r.last = r.pair ? rt2 : rt;
    r.load = l;
  } else if ((w & 0x3a000000) == 0x28000000) {
    r.cls = LDST_PAIR;
    r.pair = true;
    r.last = rt2;
    r.load = l;
  } else if ((w & 0x3b000000) == 0x18000000) {
    r.cls = LDST_LITERAL;
    r.load = single_load;
  } else if ((w & 0x3b200000) == 0x38000000) {
    r.cls = LDST_UNSCALED;
    r.load = single_load;
  } else if ((w & 0x3b200c00) == 0x38200800) {
    r.cls = LDST_REGISTER;
    r.load = single_load;
  } else if ((w & 0x3b000000) == 0x39000000) {
    r.cls = LDST_UNSIGNED;
    r.load = single_load;
  } else if ((w & 0xbfbf0000) == 0x0c000000 || (w & 0xbfa00000) == 0x0c800000) {
    static constexpr int extra[16] = {3, -1, 3, -1, 2, -1, 2, 0, 1, -1, 1, -1, -1, -1, -1, -1};
    int e = extra[(w >> 12) & 0xf];
    if (e < 0) return Ldst{};
    r.cls = LDST_SIMD_MULTIPLE;
    r.last = rt + static_cast<unsigned>(e);
    r.load = l;
  } else if ((w & 0xbf9f0000) == 0x0d000000 || (w & 0xbf800000) == 0x0d800000) {
    r.cls = LDST_SIMD_SINGLE;
    r.last = rt + ((w >> 21) & 1) + (((w >> 13) & 1) != 0 ? 2 : 0);
    r.load = l;
  }
  return r;
}

bool is_erratum_835769_sequence(uint32_t insn1, uint32_t insn2) {
  const unsigned op31 = (insn2 >> 21) & 7;
  const unsigned ra = (insn2 >> 10) & 0x1f, rm = (insn2 >> 16) & 0x1f, rn = (insn2 >> 5) & 0x1f;
  if ((insn2 & 0xff000000) != 0x9b000000 || (op31 != 0 && op31 != 1 && op31 != 5) || ra == 31)
    return false;
  Ldst m = decode_ldst(insn1);
  if (m.cls == LDST_NONE) return false;
  if ((insn1 >> 26) & 1) return true;
  if (!m.load) return true;
  if (m.first == rm || m.first == rn || m.first == ra) return false;
  if (!m.pair) return true;
  return !(m.last == ra || m.last == rm || m.last == rn);
}

bool is_erratum_843419_sequence(uint32_t adrp, uint32_t insn2, uint32_t insn3) {
  Ldst m = decode_ldst(insn2);
  if (m.cls == LDST_NONE) return false;
  if (m.cls == LDST_EXCLUSIVE && ((insn2 >> 21) & 1) && ((insn2 >> 22) & 1)) return false;
  if (m.cls == LDST_PAIR && m.load) return false;
  return (insn3 & 0x3b000000) == 0x39000000 && ((insn3 >> 5) & 0x1f) == (adrp & 0x1f);
}

bool is_unsigned_offset_ldst(uint32_t w) { return (w & 0x3b000000) == 0x39000000; }

}  // namespace

template <int size, bool big>
void Target_aarch64<size, big>::scan_section_for_errata(AArch64_relobj<size, big>* object,
                                                        unsigned shndx, uint64_t address) {
  using E = Insn_endian;
  const General_options& options = parameters->options();
  // Only the sections of executable output sections have stub tables:
  // code marked in any other does not run there, and is not scanned.
  Stub_table<size, big>* table = object->stub_table(shndx);
  if (table == nullptr) return;
  table->for_erratum_stubs_of(object, shndx, [&](uint64_t offset, Erratum_stub& s) {
    s.erratum_address = address + offset;
    s.destination = s.erratum_address + 4;
  });
  uint64_t n_bytes = 0;
  const unsigned char* contents = object->section_bytes(shndx, &n_bytes, false);
  if (contents == nullptr) return;
  auto create = [&](uint64_t insn_offset, uint32_t insn, Stub_kind kind, uint64_t adrp_offset) {
    if (table->find_erratum_stub(object, shndx, insn_offset) != nullptr) return;
    Erratum_stub* s = table->add_erratum_stub(object, shndx, insn_offset, kind);
    s->erratum_insn = insn;
    s->adrp_insn_offset = static_cast<uint32_t>(adrp_offset);
    s->erratum_address = address + insn_offset;
    s->destination = s->erratum_address + 4;
  };
  const auto& maps = object->mapping_symbols();
  auto first = std::lower_bound(maps.begin(), maps.end(), shndx,
                                [](const auto& m, unsigned i) { return m.shndx < i; });
  for (auto m = first; m != maps.end() && m->shndx == shndx; ++m) {
    if (m->kind != 'x') continue;
    auto next = m + 1;
    uint64_t s = m->value;
    uint64_t e = next != maps.end() && next->shndx == shndx ? next->value : n_bytes;
    if (e > n_bytes) e = n_bytes;
    if (e <= s) continue;
    if (e > 0xffffffffu) {
      object->report_error(_("section %u is too large for the erratum scan"), shndx);
      return;
    }
    const uint64_t n = e - s;
    auto word = [&](uint64_t at) { return E::r32(contents + s + at); };
    const uint64_t a = address + s;
    if (options.fix_cortex_a53_843419() && (a & 3) == 0) {
      uint64_t o = (a & 0xfff) <= 0xff7 ? 0xff8 - (a & 0xfff) : 0;
      while (o + 12 <= n) {
        uint32_t w0 = word(o);
        if ((w0 & 0x9f000000) == 0x90000000) {
          uint32_t w1 = word(o + 4), w2 = word(o + 8);
          if (is_erratum_843419_sequence(w0, w1, w2)) {
            create(s + o + 8, w2, SK_ERRATUM_843419, s + o);
          } else if (o + 16 <= n && (w2 & 0x7c000000) != 0x14000000 &&
                     (w2 & 0xffdffc1f) != 0xd61f0000) {
            uint32_t w3 = word(o + 12);
            if (is_erratum_843419_sequence(w0, w1, w3))
              create(s + o + 12, w3, SK_ERRATUM_843419, s + o);
          }
        }
        o += ((a + o) & 0xfff) == 0xff8 ? 4 : 0xffc;
      }
    }
    if (options.fix_cortex_a53_835769() && n > 4) {
      for (uint64_t o = 0; o + 4 < n;) {
        if (o + 8 <= n && is_erratum_835769_sequence(word(o), word(o + 4))) {
          link_info(_("Erratum 835769 found and fixed at \"%s\", section %d, offset 0x%08x."),
                    object->name().c_str(), static_cast<int>(shndx),
                    static_cast<unsigned>(s + o));
          create(s + o + 4, word(o + 4), SK_ERRATUM_835769, 0);
          o += 8;
        } else {
          o += 4;
        }
      }
    }
  }
}

template <int size, bool big>
void AArch64_relobj<size, big>::fix_errata(Stub_table<size, big>* table, unsigned shndx,
                                           const Section_output_view& v, Output_image_file* of) {
  using E = Insn_endian;
  bool any = false;
  table->for_erratum_stubs_of(this, shndx, [&](uint64_t, Erratum_stub&) { any = true; });
  if (!any) return;
  if (!table->is_address_valid()) fail("fix_errata_and_relocate_erratum_stubs");
  // The table may belong to another object's section: its stubs are
  // written through their own view, and only here, after the owner's
  // contents are in place (the owner writes its relocation stubs alone).
  const uint64_t base = table->address() + table->erratum_base();
  table->for_erratum_stubs_of(this, shndx, [&](uint64_t offset, Erratum_stub& s) {
    if (s.erratum_address != v.address + offset || offset + 4 > v.view_size)
      fail("fix_errata_and_relocate_erratum_stubs");
    unsigned char* place = v.view + offset;
    const uint32_t now = E::r32(place);
    bool branch = true;
    if (s.kind == SK_ERRATUM_843419) {
      if (s.adrp_insn_offset + 4 > v.view_size) fail("try_fix_erratum_843419_optimized");
      unsigned char* adrp_place = v.view + s.adrp_insn_offset;
      const uint32_t w = E::r32(adrp_place);
      const uint64_t adrp_address = v.address + s.adrp_insn_offset;
      // TLS relaxation may have made the ADRP a read of the thread pointer
      // or a MOVZ: no sequence is left to fix, and the stub stays unused.
      if ((w & 0x9f000000) != 0x90000000) return;
      // Relocation has filled in the offset of the moved load or store.
      if (!is_unsigned_offset_ldst(now) || (now & 0x1f) != (s.erratum_insn & 0x1f) ||
          ((now >> 5) & 0x1f) != ((s.erratum_insn >> 5) & 0x1f)) {
        link_error(_("%s: section %u: the load or store at offset 0x%llx after an ADRP changed "
                     "in relocation; erratum 843419 cannot be fixed there"),
                   this->name().c_str(), shndx, static_cast<unsigned long long>(offset));
        return;
      }
      s.erratum_insn = now;
      int64_t imm = static_cast<int64_t>(((w >> 5) & 0x7ffff) << 2 | ((w >> 29) & 3));
      if (imm & 0x100000) imm -= 0x200000;
      int64_t d = static_cast<int64_t>(page(adrp_address) + static_cast<uint64_t>(imm) * 4096 -
                                       adrp_address);
      if (d >= -0x100000 && d <= 0xfffff) {
        E::w32(adrp_place, (w & 0x1f00001f) | static_cast<uint32_t>((d & 3) << 29) |
                               static_cast<uint32_t>(((d >> 2) & 0x7ffff) << 5));
        branch = false;
      }
    } else if (now != s.erratum_insn) {
      link_error(_("%s: section %u: the multiply-accumulate at offset 0x%llx changed in "
                   "relocation; erratum 835769 cannot be fixed there"),
                 this->name().c_str(), shndx, static_cast<unsigned long long>(offset));
      return;
    }
    const uint64_t stub_address = base + s.offset;
    auto reaches = [](int64_t d) { return d >= -0x8000000 && d <= 0x7fffffc; };
    if (branch) {
      int64_t d = static_cast<int64_t>(stub_address - s.erratum_address);
      if (!reaches(d)) {
        link_error(_("%s: section %u: the erratum stub at 0x%llx is out of reach of 0x%llx"),
                   this->name().c_str(), shndx, static_cast<unsigned long long>(stub_address),
                   static_cast<unsigned long long>(s.erratum_address));
        return;
      }
      E::w32(place, 0x14000000u | static_cast<uint32_t>((d >> 2) & 0x3ffffff));
    }
    int64_t back = static_cast<int64_t>(s.destination - (stub_address + 4));
    if (!reaches(back)) {
      link_error(_("%s: section %u: the erratum stub at 0x%llx is out of reach of 0x%llx"),
                 this->name().c_str(), shndx, static_cast<unsigned long long>(stub_address),
                 static_cast<unsigned long long>(s.destination));
      return;
    }
    unsigned char* stub = of->get_output_view(table->offset() + table->erratum_base() + s.offset, 8);
    E::w32(stub, s.erratum_insn);
    E::w32(stub + 4, 0x14000000u | static_cast<uint32_t>((back >> 2) & 0x3ffffff));
  });
}

// ---------------------------------------------------------------- selectors

namespace {

template <int size, bool big>
class Target_selector_aarch64 : public Target_selector {
 public:
  Target_selector_aarch64()
      : Target_selector(elf::EM_AARCH64, size, big,
                        size == 64 ? (big ? "elf64-bigaarch64" : "elf64-littleaarch64")
                                   : (big ? "elf32-bigaarch64" : "elf32-littleaarch64"),
                        size == 64 ? (big ? "aarch64_elf64_be_vec" : "aarch64_elf64_le_vec")
                                   : (big ? "aarch64_elf32_be_vec" : "aarch64_elf32_le_vec")) {}

 protected:
  Target* do_create_target() override { return new Target_aarch64<size, big>; }
};

// Asked in the reverse of this order: 64-bit little-endian first.
Target_selector_aarch64<32, true> target_selector_aarch64_32_be;
Target_selector_aarch64<32, false> target_selector_aarch64_32_le;
Target_selector_aarch64<64, true> target_selector_aarch64_64_be;
Target_selector_aarch64<64, false> target_selector_aarch64_64_le;

}  // namespace

template class Output_data_plt_aarch64<32, false>;
template class Output_data_plt_aarch64<32, true>;
template class Output_data_plt_aarch64<64, false>;
template class Output_data_plt_aarch64<64, true>;

}  // namespace vantor
