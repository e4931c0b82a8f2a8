// The output sections of the MIPS back end: the GOT (split over several
// when one gp cannot reach it), .rel.dyn, the PLT, the lazy-binding stubs
// and the la25 stubs.  Private to the back end's files.
#ifndef VANTOR_TARGETS_MIPS_PLT_H
#define VANTOR_TARGETS_MIPS_PLT_H

#include "mips_reloc.h"
#include "threads.h"
namespace vantor {

namespace {
// ---------------------------------------------------------------- GOT

// What the code of a link asks of its GOT: entries for symbols and the
// pages that GOT16 against a local symbol, GOT_PAGE and GOT_OFST reach,
// and TLS entries.  The link's requests, each object's own, and each GOT
// of a split GOT are one of these.
// Numbers of global symbols, looked up by the symbol: an open-addressed
// table of the symbols' addresses, kept at most three quarters full (the
// link's GOT requests name each symbol once per object).
class Symbol_numbers {
 public:
  // The symbol's number and false, or true once `next` is its number.
  std::pair<unsigned, bool> try_emplace(const Global_symbol* g, unsigned next) {
    if (4 * (count_ + 1) > 3 * slots_.size()) grow();
    Slot& s = find(g);
    if (s.symbol != nullptr) return {s.number, false};
    s = Slot{g, next};
    ++count_;
    return {next, true};
  }
  // Starts loading the place of a symbol looked up soon.
  void prefetch(const Global_symbol* g) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(g)]);
  }

 private:
  struct Slot {
    const Global_symbol* symbol = nullptr;
    unsigned number = 0;
  };
  size_t home(const Global_symbol* g) const {
    return static_cast<size_t>(
        (uint64_t{reinterpret_cast<uintptr_t>(g)} * 0x9e3779b97f4a7c15ull) >> (64 - bits_));
  }
  Slot& find(const Global_symbol* g) {
    const size_t mask = slots_.size() - 1;
    size_t h = home(g);
    while (slots_[h].symbol != nullptr && slots_[h].symbol != g) h = (h + 1) & mask;
    return slots_[h];
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    bits_ = old.empty() ? 6 : bits_ + 1;
    slots_.assign(size_t{1} << bits_, Slot{});
    for (const Slot& s : old)
      if (s.symbol != nullptr) find(s.symbol) = s;
  }
  std::vector<Slot> slots_;
  unsigned bits_ = 0;
  size_t count_ = 0;
};

struct Mips_got_partition {
  struct Local_request {
    Relobj* object;
    unsigned index;
  };
  struct Page_request {
    Relobj* object;       // a section of an object, or
    unsigned shndx;
    Global_symbol* gsym;  // a global symbol's value, or (neither)
    uint64_t section_size;
    uint64_t page = 0;    // one page of an absolute value
  };
  std::vector<Local_request> locals;
  std::set<std::pair<const Relobj*, unsigned>> local_set;
  std::vector<Global_symbol*> global_symbols;
  // Each global symbol's place in `global_symbols` (the link's requests; a GOT of
  // a split GOT keeps its symbols apart by their numbers instead).
  Symbol_numbers global_index;
  std::vector<Page_request> pages;
  // TLS entries: a module/offset pair (general dynamic), the link's module
  // pair (local dynamic), or a thread-pointer offset (initial exec).
  enum Tls_kind : uint8_t { TLS_GD = 2, TLS_IE = 1, TLS_LDM = 3 };
  struct Tls_request {
    Tls_kind tls_kind;
    Relobj* object;  // with index, for a local symbol
    unsigned index;
    Global_symbol* gsym;
  };
  std::vector<Tls_request> tls;
  std::set<std::tuple<int, const void*, unsigned>> tls_set;
  // Words of the TLS entries: two for a pair, one for an offset.
  unsigned tls_word_count = 0;
  static const void* tls_key(Tls_kind kind, const Relobj* object, unsigned* index,
                             const Global_symbol* gsym) {
    if (kind == TLS_LDM) {
      *index = 0;
      return nullptr;
    }
    if (gsym == nullptr) return object;
    *index = ~0u;
    return gsym;
  }
  bool has_tls(Tls_kind kind, const Relobj* object, unsigned index,
               const Global_symbol* gsym) const {
    const void* key = tls_key(kind, object, &index, gsym);
    return tls_set.count({kind, key, index}) != 0;
  }
  void add_tls(Tls_kind kind, Relobj* object, unsigned index, Global_symbol* gsym) {
    unsigned key_index = index;
    const void* key = tls_key(kind, object, &key_index, gsym);
    if (tls_set.insert({kind, key, key_index}).second) {
      tls.push_back({kind, object, index, gsym});
      tls_word_count += kind == TLS_IE ? 1 : 2;
    }
  }
  // The module pair's offset in .got, and the TLS entries of global
  // symbols in a later GOT of a split GOT (the first GOT's are the
  // symbols' own GOT offsets, under the kind as entry type).
  unsigned tls_ldm_offset = ~0u;
  std::map<std::pair<int, const Global_symbol*>, unsigned> tls_offsets;
  std::set<std::pair<const void*, unsigned>> page_set;
  unsigned page_count = 0;
  unsigned first_page_offset = 0;
  // Its place in .got (a split GOT's partitions follow one another), and
  // the page entries given out, all at once on first use.
  unsigned partition_index = 0;
  unsigned partition_offset = 0;
  std::map<uint64_t, unsigned> page_offsets;
  // A later GOT's words for global symbols (the first GOT's are the
  // symbols' own GOT offsets), by place in `global_symbols`: kept per GOT, so no
  // count of GOTs runs out of entry types.  The numbers of the symbols
  // (their places in the link's requests), and a map of the words made
  // only when a symbol is looked up by itself.
  std::vector<unsigned> global_offset_at;
  std::vector<unsigned> global_ids;
  std::unordered_map<const Global_symbol*, unsigned> global_offsets;
  Run_once offsets_mapped;
  Run_once pages_assigned;
  bool pages_overflowed = false;

  // Words of the GOT these requests make, the two reserved ones included.
  uint64_t word_count() const {
    return 2 + locals.size() + page_count + global_symbols.size() + tls_word_count;
  }
  // Takes in another set of requests (an object's), its global symbols
  // too unless the caller took them.
  void merge(const Mips_got_partition& other, bool with_globals = true) {
    for (const Local_request& r : other.locals) add_local_entry(r.object, r.index);
    for (const Page_request& r : other.pages) {
      if (r.gsym != nullptr)
        add_symbol_pages(r.gsym);
      else if (r.object == nullptr)
        add_value_pages(r.page);
      else
        add_section_pages(r.object, r.shndx, r.section_size);
    }
    if (with_globals)
      for (Global_symbol* g : other.global_symbols) add_global_entry(g);
    for (const Tls_request& r : other.tls) add_tls(r.tls_kind, r.object, r.index, r.gsym);
  }

  void add_local_entry(Relobj* object, unsigned index) {
    if (local_set.insert({object, index}).second) locals.push_back({object, index});
  }
  void add_global_entry(Global_symbol* gsym) {
    if (global_index.try_emplace(gsym, static_cast<unsigned>(global_symbols.size())).second)
      global_symbols.push_back(gsym);
  }
  // An object's own requests, one per symbol index: a symbol named again
  // by another index is dropped once, when the GOT is split
  // (Mips_output_data_got::merge_gots).
  void add_global_entry_unchecked(Global_symbol* gsym, unsigned r_sym) {
    if (r_sym >= named.size()) named.resize(std::max<size_t>(r_sym + 1, named.size() * 2));
    if (named[r_sym]) return;
    named[r_sym] = true;
    global_symbols.push_back(gsym);
    global_rsyms.push_back(r_sym);
  }
  std::vector<bool> named;
  // The symbol indexes the object's own global requests name, for the
  // table its relocation reads (Mips_output_data_got::global_table), and
  // once the GOT is split the place in `global_symbols` of each one's symbol.
  // Then `global_ids` holds the place of each symbol in its GOT.
  std::vector<unsigned> global_rsyms;
  std::vector<unsigned> rsym_slots;
  // A section spans its size's pages and one more for the rounding of
  // its ends; a symbol's value with a small addend spans at most two.
  void add_section_pages(Relobj* object, unsigned shndx, uint64_t section_size) {
    if (!page_set.insert({object, shndx}).second) return;
    pages.push_back({object, shndx, nullptr, section_size});
    page_count += static_cast<unsigned>(section_size / 0x10000) + 2;
  }
  void add_symbol_pages(Global_symbol* gsym) {
    if (!page_set.insert({gsym, ~0u}).second) return;
    pages.push_back({nullptr, 0, gsym, 0});
    page_count += 2;
  }
  void add_value_pages(uint64_t page) {
    if (!value_page_set.insert(page).second) return;
    pages.push_back({nullptr, 0, nullptr, 0, page});
    page_count += 1;
  }
  std::set<uint64_t> value_page_set;
};

// A page address: the value rounded to the nearest 64 KiB boundary that
// a signed 16-bit offset reaches it from.
inline uint64_t got_page(uint64_t value, bool wide) {
  uint64_t page = (value + 0x8000) & ~uint64_t{0xffff};
  return wide ? page : page & 0xffffffffu;
}

}  // namespace

// .rel.dyn of a MIPS output.  The 64-bit record keeps the symbol in its
// own word and the types in the last bytes (the first type last), so the
// records are written here rather than by the generic writer; R_MIPS_REL32
// of a 64-bit output is followed by R_MIPS_64 as its second type.
template <int size, bool big>
class Mips_output_data_reloc : public Output_data_reloc_generic {
 public:
  static constexpr unsigned rec_size = size == 32 ? 8 : 16;

  // .rel.dyn begins with an R_MIPS_NONE record; .rel.plt does not.
  explicit Mips_output_data_reloc(bool leading_none) : Output_data_reloc_generic(size, false) {
    if (leading_none) records_.push_back(Record{});
    set_current_data_size(uint64_t{records_.size()} * rec_size);
  }

  // A relocation at `offset` in `od` against a symbol (null: none).
  void add(Global_symbol* gsym, unsigned type, Output_data* od, uint64_t offset) {
    Lock_guard guard(lock_);
    records_.push_back(Record{gsym, nullptr, type, od, offset});
    set_current_data_size(uint64_t{records_.size()} * rec_size);
    od->set_has_dynamic_relocations();
  }
  void add_for_section(Output_section* os, unsigned type, Output_data* od, uint64_t offset) {
    Lock_guard guard(lock_);
    records_.push_back(Record{nullptr, os, type, od, offset});
    set_current_data_size(uint64_t{records_.size()} * rec_size);
    od->set_has_dynamic_relocations();
  }

  void add_global_generic(Global_symbol* g, unsigned type, Output_data* od, uint64_t address,
                          uint64_t) override {
    add(g, type, od, address);
  }
  void add_global_generic(Global_symbol* g, unsigned type, Output_data* od, Relobj* o,
                          unsigned shndx, uint64_t address, uint64_t) override {
    add(g, type, od, o->output_section_offset(shndx) + address);
  }
  void add_local_generic(Relobj*, unsigned, unsigned, Output_data*, uint64_t,
                         uint64_t) override {
    vantor_fail("add_local_generic");
  }
  void add_local_generic(Relobj*, unsigned, unsigned, Output_data*, unsigned, uint64_t,
                         uint64_t) override {
    vantor_fail("add_local_generic");
  }
  void add_output_section_generic(Output_section* os, unsigned type, Output_data* od,
                                  uint64_t address, uint64_t) override {
    add_for_section(os, type, od, address);
  }
  void add_output_section_generic(Output_section* os, unsigned type, Output_data* od, Relobj* o,
                                  unsigned shndx, uint64_t address, uint64_t) override {
    add_for_section(os, type, od, o->output_section_offset(shndx) + address);
  }
  unsigned reloc_count() const override { return static_cast<unsigned>(records_.size()); }
  bool is_rela() const override { return false; }
  unsigned entry_size() const override { return rec_size; }

 protected:
  void do_adjust_output_section(Output_section* os) override {
    os->record_entsize(rec_size);
    if (!parameters->doing_static_link()) os->set_should_link_to_dynsym();
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _("** dynamic relocs"));
  }
  void do_write(Output_image_file* of) override {
    using E = elf::Endian<big>;
    if (uint64_t{records_.size()} * rec_size != data_size()) vantor_fail("do_write");
    unsigned char* view = of->get_output_view(offset(), data_size());
    for (size_t i = 0; i < records_.size(); ++i) {
      const Record& r = records_[i];
      unsigned char* p = view + i * rec_size;
      uint64_t where = r.od != nullptr ? r.od->address() + r.offset : 0;
      unsigned sym = r.gsym != nullptr ? r.gsym->dynsym_index()
                     : r.os != nullptr ? r.os->dynsym_index()
                                       : 0;
      if constexpr (size == 32) {
        E::w32(p, static_cast<uint32_t>(where));
        E::w32(p + 4, (sym << 8) | (r.type & 0xff));
      } else {
        E::w64(p, where);
        E::w32(p + 8, sym);
        p[12] = 0;
        p[13] = 0;
        p[14] = r.type == elf::R_MIPS_REL32 ? elf::R_MIPS_64 : 0;
        p[15] = static_cast<unsigned char>(r.type);
      }
    }
  }

 private:
  struct Record {
    Global_symbol* gsym = nullptr;
    Output_section* os = nullptr;
    unsigned type = elf::R_MIPS_NONE;
    Output_data* od = nullptr;
    uint64_t offset = 0;
  };
  Lock_handle lock_;
  std::vector<Record> records_;
};

// The PLT of calls from non-PIC code to functions of shared objects, and
// its words in .got.plt: two for the loader, then one per entry, which
// holds the PLT header's address until the loader binds the entry.  A
// 32-bit output also has compressed entries for MIPS16 or microMIPS
// callers (after the standard ones), and a microMIPS header when no entry
// is standard.
template <int size, bool big>
class Mips_output_data_plt : public Output_section_data_build {
 public:
  static constexpr unsigned word = size / 8;
  static constexpr unsigned standard_entry_size = 16;
  static constexpr unsigned no_position = ~0u;

  // The words in .got.plt.
  class Got_plt : public Output_section_data_build {
   public:
    explicit Got_plt(const Mips_output_data_plt* plt)
        : Output_section_data_build(word), plt_(plt) {}
    void grow(unsigned count) { set_current_data_size(uint64_t{count + 2} * word); }

   protected:
    void do_write(Output_image_file* of) override {
      unsigned char* view = of->get_output_view(offset(), data_size());
      uint64_t count = data_size() / word;
      // A microMIPS header is entered in its own mode.
      const uint64_t header = plt_->address() + (plt_->is_plt_header_compressed() ? 1 : 0);
      for (uint64_t i = 0; i < count; ++i) {
        uint64_t v = i < 2 ? 0 : header;
        if constexpr (size == 32)
          elf::Endian<big>::w32(view + i * word, static_cast<uint32_t>(v));
        else
          elf::Endian<big>::w64(view + i * word, v);
      }
    }
    void do_print_to_mapfile(Map_file_writer* writer) const override {
      print_map_line(writer, _("** GOT PLT"));
    }

   private:
    const Mips_output_data_plt* plt_;
  };

  Mips_output_data_plt(Output_layout* layout)
      : Output_section_data_build(size == 32 ? 4 : 8), got_plt_(new Got_plt(this)),
        rel_plt_(new Mips_output_data_reloc<size, big>(false)) {
    got_plt_->grow(0);
    layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS,
                                      elf::SHF_ALLOC | elf::SHF_WRITE, got_plt_, SO_DATA, false);
    layout->place_output_section_data(".rel.plt", elf::SHT_REL, elf::SHF_ALLOC, rel_plt_,
                                      SO_PLT_RELOCS, false);
    Output_section* os = layout->place_output_section_data(
        ".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, this, SO_PLT, false);
    // .rel.plt applies to .got.plt on behalf of the PLT.
    if (Output_section* rel = rel_plt_->output_section()) rel->set_info_section(os);
  }

  // An entry for a call (or an address taken) by a relocation of r_type;
  // a MIPS16 or microMIPS jump asks for a compressed entry.
  void add_entry(Global_symbol* gsym, unsigned r_type) {
    auto [it, added] = index_.try_emplace(gsym, static_cast<unsigned>(plt_symbols_.size()));
    if (added) {
      gsym->set_plt_offset(static_cast<unsigned>(plt_symbols_.size() + 2) * standard_entry_size);
      rel_plt_->add(gsym, elf::R_MIPS_JUMP_SLOT, got_plt_, (plt_symbols_.size() + 2) * word);
      plt_symbols_.push_back(Entry{gsym});
      got_plt_->grow(static_cast<unsigned>(plt_symbols_.size()));
    }
    Entry& e = plt_symbols_[it->second];
    if (r_type == elf::R_MIPS_26) e.wants_standard_plt_entry = true;
    if (r_type == elf::R_MIPS16_26 || r_type == elf::R_MICROMIPS_26_S1)
      e.wants_compressed_plt_entry = true;
  }

  // Decides each entry's forms and places them, from the output's flags:
  // once, when the scan is over.  standard_only(symbol) forces the
  // standard form.
  template <typename Standard_only>
  void assign_plt_positions(uint32_t output_flags, Standard_only standard_only) {
    output_flags_ = output_flags;
    const bool micromips = (output_flags & elf::EF_MIPS_MICROMIPS) != 0;
    const bool n32 = (output_flags & elf::EF_MIPS_ABI2) != 0;
    const unsigned compressed_entry = micromips ? 12 : 16;
    for (Entry& e : plt_symbols_) {
      if (size == 64 || n32 || standard_only(e.gsym)) {
        e.wants_standard_plt_entry = true;
        e.wants_compressed_plt_entry = false;
      } else if (!e.wants_standard_plt_entry && !e.wants_compressed_plt_entry) {
        (micromips ? e.wants_compressed_plt_entry : e.wants_standard_plt_entry) = true;
      }
      if (e.wants_standard_plt_entry) {
        e.standard_plt_offset = standard_entries_size_;
        standard_entries_size_ += standard_entry_size;
      }
      if (e.wants_compressed_plt_entry) {
        e.compressed_plt_offset = compressed_entries_size_;
        compressed_entries_size_ += compressed_entry;
      }
    }
    header_compressed_ = size == 32 && !n32 && micromips && standard_entries_size_ == 0;
    plt_header_size_ = plt_symbols_.empty() ? 0 : header_compressed_ ? 24 : 32;
    set_current_data_size(plt_header_size_ + standard_entries_size_ + compressed_entries_size_);
  }

  bool is_plt_header_compressed() const { return header_compressed_; }
  bool has_compressed_entry(const Global_symbol* gsym) const {
    return entry(gsym).compressed_plt_offset != no_position;
  }
  // The standard entry's address, else the compressed one's (odd: the
  // entry is entered in its own mode).
  uint64_t entry_address(const Global_symbol* gsym) const {
    const Entry& e = entry(gsym);
    return e.standard_plt_offset != no_position
               ? address() + plt_header_size_ + e.standard_plt_offset
               : comp_entry_address(gsym);
  }
  uint64_t comp_entry_address(const Global_symbol* gsym) const {
    const Entry& e = entry(gsym);
    if (e.compressed_plt_offset == no_position) vantor_fail("comp_entry_address");
    return address() + plt_header_size_ + standard_entries_size_ + e.compressed_plt_offset + 1;
  }
  Got_plt* got_plt() const { return got_plt_; }
  Mips_output_data_reloc<size, big>* rel_plt() const { return rel_plt_; }

 protected:
  void do_write(Output_image_file* of) override {
    using E = elf::Endian<big>;
    unsigned char* view = of->get_output_view(offset(), data_size());
    auto hi = [](uint64_t v) { return static_cast<uint32_t>(((v + 0x8000) >> 16) & 0xffff); };
    auto lo = [](uint64_t v) { return static_cast<uint32_t>(v & 0xffff); };
    auto halves = [&](unsigned char* p, std::initializer_list<uint32_t> hs) {
      for (uint32_t h : hs) {
        E::w16(p, static_cast<uint16_t>(h));
        p += 2;
      }
    };
    const uint64_t base = got_plt_->address();
    // The header and the entries reach .got.plt with a high/low pair.
    if (size == 64 && static_cast<int64_t>(static_cast<int32_t>(base)) != static_cast<int64_t>(base))
      vantor_fail("do_write");
    const bool n32 = (output_flags_ & elf::EF_MIPS_ABI2) != 0;
    const uint32_t arch = output_flags_ & elf::EF_MIPS_ARCH;
    // Release 6 has no plain jr: jalr $0.
    const bool r6 = arch == 0x90000000u || arch == 0xa0000000u;
    // The reach of ADDIUPC from an entry (or the header) to its slot.
    auto addiupc_distance = [&](uint64_t slot, uint64_t at, int64_t* d) {
      if ((slot & 3) != 0) vantor_fail("do_write");
      *d = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(slot - (at & ~uint64_t{3}))));
      if (*d > 0xffffff || *d < -0x1000000) {
        link_error(_(".got.plt offset of %ld from .plt beyond the range of ADDIUPC"),
                   static_cast<long>(*d));
        return false;
      }
      return true;
    };
    if (plt_symbols_.empty()) return;
    // The header passes the entry's index (from $24) and the caller's
    // return address ($15) to the loader's resolver.
    if (header_compressed_) {
      int64_t d;
      if (!addiupc_distance(base, address(), &d)) return;
      halves(view, {0x7980 | static_cast<uint32_t>((d >> 18) & 0x7f),
                    static_cast<uint32_t>((d >> 2) & 0xffff),  // addiupc $3, .got.plt
                    0xff23, 0x0000,                            // lw      $25, 0($3)
                    0x0535,                                    // subu    $2, $2, $3
                    0x2525,                                    // srl     $2, $2, 2
                    0x3302, 0xfffe,                            // addiu   $24, $2, -2
                    0x0dff,                                    // move    $15, $31
                    0x45f9,                                    // jalrs   $25
                    0x0f83,                                    // move    $28, $3
                    0x0c00});                                  // nop
    } else {
      // o32 keeps the base in $28, n32 and n64 in $14.
      const bool o32 = size == 32 && !n32;
      const uint32_t header[8] = {
          (o32 ? 0x3c1c0000u : 0x3c0e0000u) | hi(base),  // lui   base, %hi(.got.plt)
          (o32 ? 0x8f990000u : size == 32 ? 0x8dd90000u : 0xddd90000u) |
              lo(base),                                  // l[wd] $25, %lo(.got.plt)(base)
          (o32 ? 0x279c0000u : 0x25ce0000u) | lo(base),  // addiu base, base, %lo(.got.plt)
          o32 ? 0x031cc023u : 0x030ec023u,               // subu  $24, $24, base
          0x03e07825,                                    // move  $15, $31
          size == 32 ? 0x0018c082u : 0x0018c0c2u,        // srl   $24, $24, log2(word)
          0x0320f809,                                    // jalr  $25
          0x2718fffe,                                    // addiu $24, $24, -2
      };
      for (unsigned i = 0; i < 8; ++i) E::w32(view + 4 * i, header[i]);
    }
    for (size_t n = 0; n < plt_symbols_.size(); ++n) {
      const Entry& e = plt_symbols_[n];
      const uint64_t slot = base + (n + 2) * word;
      if (e.standard_plt_offset != no_position) {
        unsigned char* p = view + plt_header_size_ + e.standard_plt_offset;
        E::w32(p, 0x3c0f0000 | hi(slot));                                        // lui $15
        E::w32(p + 4, (size == 32 ? 0x8df90000u : 0xddf90000u) | lo(slot));      // l[wd] $25
        E::w32(p + 8, r6 ? 0x03200009u : 0x03200008u);                           // jr $25
        E::w32(p + 12, 0x25f80000 | lo(slot));                                   // addiu $24
      }
      if (e.compressed_plt_offset == no_position) continue;
      const uint64_t at = plt_header_size_ + standard_entries_size_ + e.compressed_plt_offset;
      unsigned char* p = view + at;
      if ((output_flags_ & elf::EF_MIPS_MICROMIPS) == 0) {
        // MIPS16: the slot's address is the entry's last word.
        halves(p, {0xb303,    // lw   $3, 12($pc)
                   0x651b,    // move $24, $3
                   0x9b60,    // lw   $3, 0($3)
                   0xeb00,    // jr   $3
                   0x653b,    // move $25, $3
                   0x6500});  // nop
        E::w32(p + 12, static_cast<uint32_t>(slot));
      } else {
        int64_t d;
        if (!addiupc_distance(slot, address() + at, &d)) return;
        halves(p, {0x7900 | static_cast<uint32_t>((d >> 18) & 0x7f),
                   static_cast<uint32_t>((d >> 2) & 0xffff),  // addiupc $2, slot
                   0xff22, 0x0000,                            // lw      $25, 0($2)
                   0x4599,                                    // jr      $25
                   0x0f02});                                  // move    $24, $2
      }
    }
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _("** PLT"));
  }

 private:
  struct Entry {
    Global_symbol* gsym;
    bool wants_standard_plt_entry = false, wants_compressed_plt_entry = false;
    unsigned standard_plt_offset = no_position, compressed_plt_offset = no_position;
  };
  const Entry& entry(const Global_symbol* gsym) const {
    auto it = index_.find(gsym);
    if (it == index_.end()) vantor_fail("plt entry");
    return plt_symbols_[it->second];
  }

  Got_plt* got_plt_;
  Mips_output_data_reloc<size, big>* rel_plt_;
  std::vector<Entry> plt_symbols_;
  std::unordered_map<const Global_symbol*, unsigned> index_;
  uint32_t output_flags_ = 0;
  unsigned standard_entries_size_ = 0, compressed_entries_size_ = 0, plt_header_size_ = 0;
  bool header_compressed_ = false;
};

// Lazy-binding stubs of functions of shared objects that the code only
// calls through the GOT: the symbol's GOT entry and .dynsym value start at
// its stub, which hands the symbol's .dynsym index to the loader's
// resolver (the GOT's first word).  With more than 65536 dynamic symbols
// the index takes two instructions and a stub is 20 bytes, else 16; the
// section is sized for the larger stubs before the count is known, and the
// smaller ones leave zero bytes at its end.
template <int size, bool big>
class Mips_output_data_mips_stubs : public Output_section_data_build {
 public:
  static constexpr unsigned small_stub_size = 16;
  static constexpr unsigned large_stub_size = 20;

  Mips_output_data_mips_stubs() : Output_section_data_build(4) {}
  void add_lazy_stub(Global_symbol* gsym) {
    index_[gsym] = static_cast<unsigned>(lazy_symbols_.size());
    lazy_symbols_.push_back(gsym);
    set_current_data_size(uint64_t{lazy_symbols_.size()} * large_stub_size);
  }
  bool in_lazy_stubs(const Global_symbol* gsym) const { return index_.count(gsym) != 0; }
  // The number of dynamic symbols, once .dynsym is numbered.
  void set_dynsym_count(unsigned count) { dynsym_count_ = count; }
  uint64_t stub_address(const Global_symbol* gsym) const {
    return address() + uint64_t{index_.at(gsym)} * stub_size();
  }
  const std::vector<Global_symbol*>& lazy_symbols() const { return lazy_symbols_; }

 protected:
  void do_write(Output_image_file* of) override {
    using E = elf::Endian<big>;
    unsigned char* view = of->get_output_view(offset(), data_size());
    const bool large = stub_size() == large_stub_size;
    const uint32_t load = size == 32 ? 0x8f998010 : 0xdf998010;  // l[wd] $25, -0x7ff0($28)
    unsigned char* p = view;
    for (const Global_symbol* g : lazy_symbols_) {
      const unsigned index = g->dynsym_index();
      if (index == 0 || index == ~0u) vantor_fail("do_write");
      uint32_t words[5] = {load, 0x03e07825};  // or $15, $31, $0
      unsigned count;
      if (large) {
        words[2] = 0x3c180000 | ((index >> 16) & 0x7fff);  // lui  $24, index >> 16
        words[3] = 0x0320f809;                             // jalr $25
        words[4] = 0x37180000 | (index & 0xffff);          // ori  $24, $24, index & 0xffff
        count = 5;
      } else {
        words[2] = 0x0320f809;  // jalr $25
        // [d]addiu $24, $0, index while it is positive as 16 bits, else ori.
        words[3] = index < 0x8000 ? (size == 32 ? 0x24180000 : 0x64180000) | index
                                  : 0x34180000 | index;
        count = 4;
      }
      for (unsigned w = 0; w < count; ++w, p += 4) E::w32(p, words[w]);
    }
    if (static_cast<uint64_t>(p - view) > data_size()) vantor_fail("do_write");
    std::memset(p, 0, data_size() - static_cast<uint64_t>(p - view));
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _("** lazy-binding stubs"));
  }

 private:
  unsigned stub_size() const {
    if (dynsym_count_ == ~0u) vantor_fail("stub_size");
    return dynsym_count_ > 0x10000 ? large_stub_size : small_stub_size;
  }
  std::vector<Global_symbol*> lazy_symbols_;
  std::unordered_map<const Global_symbol*, unsigned> index_;
  unsigned dynsym_count_ = ~0u;
};

// PIC entry stubs: non-PIC code jumps and branches to a PIC function of
// this link through a stub that puts the function's address in $25, where
// PIC code expects its own address, and jumps to it.  A microMIPS
// function's stub is microMIPS code; every other stub is standard code.
template <int size, bool big>
class Mips_output_data_la25_stub : public Output_section_data_build {
 public:
  static constexpr unsigned stub_size = 16;
  static constexpr uint64_t no_stub = ~uint64_t{0};

  Mips_output_data_la25_stub() : Output_section_data_build(size == 32 ? 4 : 8) {}
  // Gives the symbol the next stub; false when it has one already.
  bool add_pic_stub(Global_symbol* gsym) {
    if (!index_.try_emplace(gsym, static_cast<unsigned>(pic_stub_symbols_.size())).second)
      return false;
    pic_stub_symbols_.push_back(gsym);
    set_current_data_size(uint64_t{pic_stub_symbols_.size()} * stub_size);
    return true;
  }
  // The symbol's stub offset, or no_stub.
  uint64_t la25_offset(const Global_symbol* gsym) const {
    auto it = index_.find(gsym);
    return it == index_.end() ? no_stub : uint64_t{it->second} * stub_size;
  }
  size_t count() const { return pic_stub_symbols_.size(); }
  // Where a stub jumps: the function, or the function stub standard code
  // takes for a MIPS16 function.
  void set_jump_target(std::function<uint64_t(const Global_symbol*)> target) {
    jump_target_ = std::move(target);
  }

 protected:
  void do_write(Output_image_file* of) override {
    using E = elf::Endian<big>;
    unsigned char* view = of->get_output_view(offset(), data_size());
    if (data_size() != uint64_t{pic_stub_symbols_.size()} * stub_size) vantor_fail("do_write");
    unsigned char* p = view;
    for (const Global_symbol* g : pic_stub_symbols_) {
      const uint32_t v = static_cast<uint32_t>(jump_target_ ? jump_target_(g)
                                                            : symbol_output_value(g));
      if ((g->st_other() & 0xc0) == elf::STO_MICROMIPS) {
        const uint32_t w = v | 1;
        const uint16_t halves[8] = {
            0x41b9, static_cast<uint16_t>((w + 0x8000) >> 16),        // lui $25, %hi(w)
            static_cast<uint16_t>(0xd400 | ((w >> 17) & 0x3ff)),
            static_cast<uint16_t>(w >> 1),                            // j w
            0x3339, static_cast<uint16_t>(w),                         // addiu $25, $25, %lo(w)
            0x0000, 0x0000};                                          // nop
        for (uint16_t h : halves) {
          E::w16(p, h);
          p += 2;
        }
      } else {
        const uint32_t words[4] = {
            0x3c190000 | (((v + 0x8000) >> 16) & 0xffff),  // lui $25, %hi(v)
            0x08000000 | ((v >> 2) & 0x03ffffff),          // j v
            0x27390000 | (v & 0xffff),                     // addiu $25, $25, %lo(v)
            0x00000000};                                   // nop
        for (uint32_t w : words) {
          E::w32(p, w);
          p += 4;
        }
      }
    }
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _(".LA25.stubs"));
  }

 private:
  std::vector<Global_symbol*> pic_stub_symbols_;
  std::unordered_map<const Global_symbol*, unsigned> index_;
  std::function<uint64_t(const Global_symbol*)> jump_target_;
};

template <int size, bool big>
class Mips_output_data_got : public Output_data_got<size, big> {
 public:
  using Base = Output_data_got<size, big>;
  static constexpr uint64_t top_bit = uint64_t{1} << (size - 1);

  // The words one gp reaches: a signed 16-bit offset from gp, which sits
  // 0x7ff0 past a GOT's start.
  static constexpr uint64_t reach_words = 0xfff0 / Base::word;

  // Every request of the link, and each object's own.
  Mips_got_partition& master_part() { return master_part_; }
  Mips_got_partition& requests_of(Relobj* object) {
    // The scan takes one object at a time.
    if (object == last_object_) return *last_requests_;
    std::unique_ptr<Mips_got_partition>& r = object_requests_[object];
    if (r == nullptr) {
      r = std::make_unique<Mips_got_partition>();
      object_order_.push_back(object);
    }
    last_object_ = object;
    last_requests_ = r.get();
    return *r;
  }

  // One GOT serves the link when its requests fit in gp's reach; else
  // the objects are spread over GOTs in input order, each filled as far
  // as its reach allows.  Returns the number of GOTs.
  unsigned merge_gots() {
    // The link's requests: the objects' own, in input order.  One lookup
    // of each of an object's global symbols numbers it in the link's
    // requests; by that number, a table says which object last named it
    // (which drops the object's repeats) and where in the object's list.
    std::vector<unsigned> last_object, slot;
    unsigned number = 0;
    for (Relobj* object : object_order_) {
      Mips_got_partition& own = *object_requests_[object];
      ++number;
      unsigned kept = 0;
      own.rsym_slots.resize(own.global_symbols.size());
      own.global_ids.resize(own.global_symbols.size());
      for (size_t r = 0; r < own.global_symbols.size(); ++r) {
        if (r + symbol_prefetch_distance < own.global_symbols.size())
          master_part_.global_index.prefetch(own.global_symbols[r + symbol_prefetch_distance]);
        Global_symbol* g = own.global_symbols[r];
        const auto [id, fresh] = master_part_.global_index.try_emplace(
            g, static_cast<unsigned>(master_part_.global_symbols.size()));
        if (fresh) master_part_.global_symbols.push_back(g);
        if (id >= last_object.size()) {
          last_object.resize(std::max<size_t>(id + 1, master_part_.global_symbols.size() * 2), 0);
          slot.resize(last_object.size());
        }
        if (last_object[id] != number) {
          last_object[id] = number;
          slot[id] = kept;
          own.global_symbols[kept] = g;
          own.global_ids[kept++] = id;
        }
        own.rsym_slots[r] = slot[id];
      }
      own.global_symbols.resize(kept);
      own.global_ids.resize(kept);
      master_part_.merge(own, false);
    }
    if (master_part_.word_count() <= reach_words) {
      partitions_.push_back(&master_part_);
      return 1;
    }
    // Takes an object's requests into a GOT when the GOT then still fits
    // in gp's reach.  The TLS entries of the first GOT follow the whole
    // global area, which holds every global symbol of the link that needs
    // a word there.  The global symbols are taken first and given back
    // when the object does not fit.  By its number, a table says which GOT
    // took each symbol last and where: only the last GOT still grows.
    std::vector<unsigned> taken_by(master_part_.global_symbols.size(), ~0u),
        place(master_part_.global_symbols.size());
    auto try_merge = [this, &taken_by, &place](Mips_got_partition* part,
                                               Mips_got_partition& own, bool force) {
      const size_t before = part->global_symbols.size();
      for (size_t k = 0; k < own.global_symbols.size(); ++k) {
        const unsigned id = own.global_ids[k];
        if (taken_by[id] == part->partition_index) continue;
        taken_by[id] = part->partition_index;
        place[id] = static_cast<unsigned>(part->global_symbols.size());
        part->global_symbols.push_back(own.global_symbols[k]);
        part->global_ids.push_back(id);
      }
      uint64_t tls = part->tls_word_count;
      for (const Mips_got_partition::Tls_request& r : own.tls)
        if (!part->has_tls(r.tls_kind, r.object, r.index, r.gsym))
          tls += r.tls_kind == Mips_got_partition::TLS_IE ? 1 : 2;
      uint64_t globals = part->global_symbols.size();
      if (part->partition_index == 0 && tls != 0)
        globals = std::max<uint64_t>(globals, master_part_.global_symbols.size());
      const uint64_t words = 2 + part->locals.size() + own.locals.size() +
                             part->page_count + own.page_count + globals + tls;
      if (words > reach_words && !force) {
        for (size_t i = before; i < part->global_symbols.size(); ++i)
          taken_by[part->global_ids[i]] = ~0u;
        part->global_symbols.resize(before);
        part->global_ids.resize(before);
        return false;
      }
      // The object's symbols by their places in this GOT.
      for (unsigned& id : own.global_ids) id = place[id];
      part->merge(own, false);
      return words <= reach_words;
    };
    auto new_partition = [this] {
      owned_.push_back(std::make_unique<Mips_got_partition>());
      Mips_got_partition* part = owned_.back().get();
      part->partition_index = static_cast<unsigned>(partitions_.size());
      partitions_.push_back(part);
      return part;
    };
    Mips_got_partition* current = nullptr;
    for (Relobj* object : object_order_) {
      Mips_got_partition& own = *object_requests_[object];
      // An object the first GOT cannot take (with TLS, when the global
      // area alone fills it) leaves that GOT empty of requests.
      if (current == nullptr) current = new_partition();
      if (!try_merge(current, own, false)) {
        current = new_partition();
        if (!try_merge(current, own, true))
          link_error(_("%s: the object needs more GOT entries (%llu) than one GOT holds"),
                     object->name().c_str(), static_cast<unsigned long long>(own.word_count()));
      }
      object_partition_[object] = current->partition_index;
    }
    return static_cast<unsigned>(partitions_.size());
  }
  unsigned partition_count() const { return static_cast<unsigned>(partitions_.size()); }
  Mips_got_partition& partition_at(unsigned i) { return *partitions_.at(i); }
  // The GOT of an object: the first when one serves the link.
  unsigned partition_of(const Relobj* object) const {
    if (partitions_.size() <= 1) return 0;
    auto it = object_partition_.find(object);
    return it == object_partition_.end() ? 0 : it->second;
  }
  // For each object, its global symbols' words in its GOT, by symbol
  // index: relocation reads an array rather than a map.  The first GOT's
  // words are the symbols' own GOT offsets; a later GOT's are found by the
  // symbols' places in it.
  void build_global_tables() {
    for (Relobj* object : object_order_) {
      const Mips_got_partition& own = *object_requests_[object];
      const unsigned part = partition_of(object);
      Object_got& got = object_gots_[object];
      got.partition_index = part;
      got.partition_offset = partitions_.at(part)->partition_offset;
      if (own.global_rsyms.empty()) continue;
      unsigned top = *std::max_element(own.global_rsyms.begin(), own.global_rsyms.end());
      std::vector<unsigned>& table = got.table;
      table.assign(top + 1, ~0u);
      const std::vector<unsigned>& offsets = partitions_.at(part)->global_offset_at;
      for (size_t r = 0; r < own.global_rsyms.size(); ++r) {
        const unsigned r_sym = own.global_rsyms[r];
        if (table[r_sym] != ~0u) continue;  // a symbol the object names again
        const unsigned k = own.rsym_slots[r];
        if (part == 0) {
          const Global_symbol* g = own.global_symbols[k];
          table[r_sym] = g->has_got_offset(0) ? g->got_offset(0) : ~0u;
        } else {
          table[r_sym] = offsets.at(own.global_ids[k]);
        }
      }
    }
  }
  // The GOT an object's relocations use (its number and its start in
  // .got) and the object's table, null for none: one lookup per section.
  struct Object_got_view {
    unsigned partition_index;
    unsigned partition_offset;
    const std::vector<unsigned>* table;
  };
  Object_got_view object_got(const Relobj* object) const {
    auto it = object_gots_.find(object);
    if (it == object_gots_.end())
      return {0, partitions_.empty() ? 0 : partitions_[0]->partition_offset, nullptr};
    const Object_got& got = it->second;
    return {got.partition_index, got.partition_offset, got.table.empty() ? nullptr : &got.table};
  }
  // The offset of a global symbol's word in GOT i, ~0u for none.
  unsigned got_offset(unsigned i, const Global_symbol* g) const {
    if (i == 0) return g->has_got_offset(0) ? g->got_offset(0) : ~0u;
    Mips_got_partition& part = *partitions_.at(i);
    part.offsets_mapped.run([&part] {
      part.global_offsets.reserve(part.global_symbols.size());
      for (size_t k = 0; k < part.global_symbols.size(); ++k)
        if (part.global_offset_at[k] != ~0u)
          part.global_offsets.emplace(part.global_symbols[k], part.global_offset_at[k]);
    });
    auto it = part.global_offsets.find(g);
    return it == part.global_offsets.end() ? ~0u : it->second;
  }

  // The reserved words, the local entries, the page entries and the
  // entries of global symbols that resolve within the output (whose
  // values the dynamic loader moves with the output, like the locals').
  template <typename Resolves_locally>
  void add_local_area_entries(Mips_got_partition& part, Resolves_locally resolves_locally) {
    part.partition_offset = this->add_constant(0);
    this->add_constant(top_bit);
    for (const Mips_got_partition::Local_request& r : part.locals)
      this->add_entry_for_local(r.object, r.index, 0);
    add_page_entries(part);
    if (part.partition_index != 0) part.global_offset_at.assign(part.global_symbols.size(), ~0u);
    for (size_t k = 0; k < part.global_symbols.size(); ++k) {
      Global_symbol* g = part.global_symbols[k];
      if (!resolves_locally(g)) continue;
      if (part.partition_index == 0) {
        this->add_entry_for_global(g, 0);
        continue;
      }
      part.global_offset_at[k] = this->add_got_entry(Got_entry(g, false));
    }
    if (part.partition_index == 0) local_entry_count_ = this->num_entries();
  }
  void add_page_entries(Mips_got_partition& part) {
    for (unsigned i = 0; i < part.page_count; ++i) {
      unsigned offset = this->add_constant(0);
      if (i == 0) part.first_page_offset = offset;
      else if (offset != part.first_page_offset + i * Base::word) vantor_fail("add_page_entries");
    }
  }
  // The global area, which the dynamic loader fills from the last
  // symbols of .dynsym: the first GOT's own symbols first (within its
  // reach), then every other symbol of the link that needs one.
  template <typename Resolves_locally>
  void add_global_area_entries(Resolves_locally resolves_locally) {
    for (Global_symbol* g : partitions_.at(0)->global_symbols)
      if (!resolves_locally(g) && this->add_entry_for_global(g, 0)) global_area_.insert(g);
    for (Global_symbol* g : master_part_.global_symbols)
      if (!resolves_locally(g) && this->add_entry_for_global(g, 0)) global_area_.insert(g);
  }
  // Words the GOT writes itself once the TLS segment is placed: a
  // symbol's offset in the TLS block, less a bias.
  struct Mips_got_fixup {
    unsigned offset;
    uint64_t bias;
    Relobj* object;
    unsigned index;
    Global_symbol* gsym;
  };
  void add_tls_fixup(const Mips_got_fixup& f) { static_fixups_.push_back(f); }
  // The offset of a TLS entry (a pair or an offset word) of a global
  // symbol in GOT i, ~0u for none.
  unsigned tls_offset(unsigned i, Mips_got_partition::Tls_kind kind,
                      const Global_symbol* g) const {
    if (i == 0) return g->has_got_offset(kind) ? g->got_offset(kind) : ~0u;
    const auto& offsets = partitions_.at(i)->tls_offsets;
    auto it = offsets.find({kind, g});
    return it == offsets.end() ? ~0u : it->second;
  }
  void set_tls_base(const Output_layout* layout) { layout_ = layout; }
  void set_lazy_stubs(const Mips_output_data_mips_stubs<size, big>* stubs) { lazy_stubs_ = stubs; }
  // The address of a MIPS16 function's function stub, 0 when it has none.
  void set_fn_stub_address(std::function<uint64_t(const Global_symbol*)> address) {
    fn_stub_address_ = std::move(address);
  }
  unsigned local_entry_count() const { return local_entry_count_; }
  bool in_global_area(const Global_symbol* g) const { return global_area_.count(g) != 0; }
  unsigned global_area_count() const { return static_cast<unsigned>(global_area_.size()); }

  // The GOT offset of the page entry of a page, or -1 when the link has
  // none for it.  Every page is given its entry at once, before the
  // first relocation or the write asks, from the addresses of the
  // sections and symbols the scan recorded; the result is the same
  // however relocation is spread over threads.
  int64_t get_got_page_offset(unsigned partition, uint64_t page) {
    Mips_got_partition& part = partition_at(partition);
    part.pages_assigned.run([this, &part] { assign_page_entries(part); });
    auto it = part.page_offsets.find(page);
    return it == part.page_offsets.end() ? -1 : static_cast<int64_t>(it->second);
  }

 protected:
  void do_write(Output_image_file* of) override {
    Base::do_write(of);
    for (Mips_got_partition* part : partitions_)
      part->pages_assigned.run([this, part] { assign_page_entries(*part); });
    unsigned char* view = of->get_output_view(this->offset(), this->data_size());
    // A MIPS16 or microMIPS function's words hold the address that jalr
    // enters its mode with, or that of its MIPS16 function stub.
    for (const Global_symbol* g : master_part_.global_symbols) {
      if (!g->is_defined() || g->is_from_dynobj() || !is_compressed_code(g)) continue;
      uint64_t address = fn_stub_address_ ? fn_stub_address_(g) : 0;
      if (address == 0) address = code_address(g);
      for (unsigned i = 0; i < partition_count(); ++i) {
        unsigned offset = got_offset(i, g);
        if (offset == ~0u) continue;
        if (offset + Base::word > this->data_size()) vantor_fail("write");
        if (size == 64)
          elf::Endian<big>::w64(view + offset, address);
        else
          elf::Endian<big>::w32(view + offset, static_cast<uint32_t>(address));
      }
    }
    if (lazy_stubs_ != nullptr) {
      for (const Global_symbol* g : lazy_stubs_->lazy_symbols()) {
        unsigned offset = g->got_offset(0);
        if (offset + Base::word > this->data_size()) vantor_fail("write");
        if (size == 64)
          elf::Endian<big>::w64(view + offset, lazy_stubs_->stub_address(g));
        else
          elf::Endian<big>::w32(view + offset, static_cast<uint32_t>(lazy_stubs_->stub_address(g)));
      }
    }
    if (!static_fixups_.empty() && layout_ == nullptr) vantor_fail("tls_segment");
    // A TLS relocation against a symbol of no TLS section (an input's
    // fault) leaves the link without a TLS segment; its words stay zero.
    const bool no_tls = !static_fixups_.empty() && layout_->tls_segment() == nullptr;
    if (no_tls)
      link_error(_("TLS relocation without a TLS segment"));
    else
      for (const Mips_got_fixup& f : static_fixups_) {
        uint64_t address;
        if (f.gsym != nullptr) {
          address = symbol_output_value(f.gsym);
        } else {
          auto* object = static_cast<Sized_relobj<size, big>*>(f.object);
          address = object->local_symbol(f.index).output_value(object, 0);
        }
        uint64_t v = address - f.bias;  // the value is the offset in the block
        if (f.offset + Base::word > this->data_size()) vantor_fail("write");
        if (size == 64)
          elf::Endian<big>::w64(view + f.offset, v);
        else
          elf::Endian<big>::w32(view + f.offset, static_cast<uint32_t>(v));
      }
    for (const Mips_got_partition* part : partitions_) {
      for (const auto& [page, offset] : part->page_offsets) {
        if (offset + Base::word > this->data_size()) vantor_fail("write");
        if (size == 64)
          elf::Endian<big>::w64(view + offset, page);
        else
          elf::Endian<big>::w32(view + offset, static_cast<uint32_t>(page));
      }
    }
  }

 private:
  static void add_page(Mips_got_partition& part, uint64_t page) {
    if (part.page_offsets.count(page) != 0) return;
    unsigned used = static_cast<unsigned>(part.page_offsets.size());
    if (used >= part.page_count) {
      part.pages_overflowed = true;
      return;
    }
    part.page_offsets[page] = part.first_page_offset + used * Base::word;
  }
  static void add_range(Mips_got_partition& part, uint64_t start, uint64_t length) {
    const bool wide = size == 64;
    for (uint64_t p = got_page(start, wide); p <= got_page(start + length, wide); p += 0x10000)
      add_page(part, p);
  }
  void assign_page_entries(Mips_got_partition& part) {
    for (const Mips_got_partition::Page_request& r : part.pages) {
      if (r.gsym != nullptr) {
        uint64_t v = symbol_output_value(r.gsym);
        add_range(part, v, 0);
        continue;
      }
      if (r.object == nullptr) {
        add_page(part, r.page);
        continue;
      }
      Output_section* os = r.object->output_section(r.shndx);
      if (os == nullptr) continue;
      uint64_t offset = r.object->output_section_offset(r.shndx);
      if (offset == invalid_address)  // merged contents: the whole output section
        add_range(part, os->address(), os->data_size());
      else
        add_range(part, os->address() + offset, r.object->do_section_size(r.shndx));
    }
    if (part.pages_overflowed)
      link_error(_("the GOT has too few page entries for the pages the code reaches"));
  }

  Mips_got_partition master_part_;
  std::unordered_map<const Relobj*, std::unique_ptr<Mips_got_partition>> object_requests_;
  std::vector<Relobj*> object_order_;
  const Relobj* last_object_ = nullptr;
  Mips_got_partition* last_requests_ = nullptr;
  std::vector<std::unique_ptr<Mips_got_partition>> owned_;
  std::vector<Mips_got_partition*> partitions_;
  std::unordered_map<const Relobj*, unsigned> object_partition_;
  struct Object_got {
    unsigned partition_index = 0;
    unsigned partition_offset = 0;
    std::vector<unsigned> table;
  };
  std::unordered_map<const Relobj*, Object_got> object_gots_;
  unsigned local_entry_count_ = 0;
  std::vector<Mips_got_fixup> static_fixups_;
  const Output_layout* layout_ = nullptr;
  const Mips_output_data_mips_stubs<size, big>* lazy_stubs_ = nullptr;
  std::function<uint64_t(const Global_symbol*)> fn_stub_address_;
  std::unordered_set<const Global_symbol*> global_area_;
};

}  // namespace vantor

#endif  // VANTOR_TARGETS_MIPS_PLT_H
