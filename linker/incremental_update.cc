// An incremental update in place.  The base's unchanged inputs stay as
// they are; each changed relocatable object is read again, its sections
// written over the places their old contents had or into the free space
// of their output sections, relocated, and its globals given their new
// values.
// Places elsewhere that refer to a global that moved are patched from the
// relocation chains of the incremental information, and the information
// itself is brought up to date, so that the output can be updated again.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diagnostics.h"
#include "elf/elf.h"
#include "fileread.h"
#include "dwarf/leb128.h"
#include "free_list.h"
#include "incremental.h"
#include "incremental_base.h"
#include "layout.h"
#include "mapfile.h"
#include "outfile.h"
#include "output.h"
#include "parameters.h"

namespace vantor {

namespace {

constexpr uint32_t no_index = 0xffffffffu;

// The string at `offset` of a table of `size` bytes, or empty when it does
// not end inside the table.
std::string_view bounded_string(const unsigned char* table, uint64_t size, uint64_t offset) {
  if (offset >= size) return {};
  const char* p = reinterpret_cast<const char*>(table + offset);
  const void* end = memchr(p, 0, size - offset);
  if (end == nullptr) return {};
  return std::string_view(p, static_cast<const char*>(end) - p);
}

// The output section an input section of this name goes to by default,
// for messages about sections that have no place yet.
std::string default_output_name(std::string_view name) {
  static const char* const prefixes[] = {".text", ".rodata", ".data.rel.ro", ".data", ".bss",
                                         ".tdata", ".tbss", ".init_array", ".fini_array"};
  for (const char* p : prefixes) {
    size_t n = strlen(p);
    if (name.substr(0, n) == p && (name.size() == n || name[n] == '.')) return p;
  }
  return std::string(name);
}

[[noreturn]] void out_of_patch_space_in(const std::string& section) {
  link_fatal_retry(_("out of patch space in section %s; relink with --incremental-full"),
                   section.c_str());
}

// The members of an archive file by name ("name/" or "/offset" into the
// long-name table), with where their contents lie, and the archive's
// symbol map (symbol name to the offset of its member's header); false
// for a file that is not an archive of that form.
struct Archive_listing {
  struct Member {
    uint64_t header, data, length;
  };
  std::unordered_map<std::string, Member> by_name;
  std::unordered_map<uint64_t, std::pair<std::string, Member>> at_header;
  std::unordered_map<std::string, uint64_t> symbols;

  bool read(const std::vector<unsigned char>& file) {
    if (file.size() < 8 || memcmp(file.data(), "!<arch>\n", 8) != 0) return false;
    std::string_view long_names;
    for (uint64_t at = 8; at + 60 <= file.size();) {
      const char* h = reinterpret_cast<const char*>(file.data() + at);
      std::string size_text(h + 48, 10);
      char* end = nullptr;
      uint64_t length = strtoull(size_text.c_str(), &end, 10);
      if (end == size_text.c_str() || memcmp(h + 58, "`\n", 2) != 0 ||
          length > file.size() - at - 60)
        return false;
      std::string_view raw(h, 16);
      const uint64_t data = at + 60;
      const unsigned char* d = file.data() + data;
      std::string name;
      if (raw.substr(0, 2) == "//") {
        long_names = std::string_view(reinterpret_cast<const char*>(d), length);
      } else if (raw.substr(0, 2) == "/ " || raw.substr(0, 7) == "/SYM64/") {
        // The symbol map: a count, that many member offsets, the names.
        const unsigned W = raw[1] == ' ' ? 4 : 8;
        if (length >= W) {
          uint64_t n = W == 4 ? elf::Big::r32(d) : elf::Big::r64(d);
          if ((length - W) / W >= n) {
            const char* names = reinterpret_cast<const char*>(d + W + W * n);
            const char* stop = reinterpret_cast<const char*>(d + length);
            for (uint64_t k = 0; k < n && names < stop; ++k) {
              const void* nul = memchr(names, 0, stop - names);
              if (nul == nullptr) break;
              uint64_t member = W == 4 ? elf::Big::r32(d + W + W * k) : elf::Big::r64(d + W + W * k);
              symbols.emplace(std::string(names, static_cast<const char*>(nul)), member);
              names = static_cast<const char*>(nul) + 1;
            }
          }
        }
      } else if (raw[0] == '/' && raw[1] >= '0' && raw[1] <= '9') {
        uint64_t offset = strtoull(std::string(raw.substr(1)).c_str(), nullptr, 10);
        if (offset < long_names.size()) {
          std::string_view rest = long_names.substr(offset);
          name = std::string(rest.substr(0, rest.find("/\n")));
        }
      } else if (raw[0] != '/') {
        size_t stop = raw.find('/');
        if (stop == std::string_view::npos) return false;
        name = std::string(raw.substr(0, stop));
      }
      if (!name.empty()) {
        by_name.emplace(name, Member{at, data, length});
        at_header.emplace(at, std::make_pair(name, Member{at, data, length}));
      }
      at = data + length + (length & 1);
    }
    return true;
  }
};

// A changed relocatable object as read for the update, every range checked.
template <int size, bool big>
struct Changed_object {
  using R = elf::Records<size, big>;
  using E = elf::Endian<big>;

  std::string name;
  std::vector<unsigned char> bytes;
  std::vector<elf::Shdr> shdrs;
  std::vector<std::string_view> section_names;
  std::vector<elf::Sym> syms;
  std::vector<std::string_view> sym_names;
  unsigned first_global = 0;
  unsigned symtab_shndx = 0;

  [[noreturn]] void damaged(const char* what) const {
    link_fatal(_("%s: %s"), name.c_str(), what);
  }

  // From the file of that name, or from `bytes` when they are there (an
  // archive's member).
  void load(unsigned machine) {
    if (bytes.empty() && !read_whole_file(name.c_str(), &bytes))
      link_fatal(_("%s: cannot read"), name.c_str());
    const unsigned S = elf::Sizes<size>::shdr;
    if (bytes.size() < elf::Sizes<size>::ehdr || !elf::is_elf_magic(bytes.data(), bytes.size()))
      damaged(_("not an ELF object"));
    elf::Ehdr h = R::ehdr(bytes.data());
    if (h.e_ident[elf::EI_CLASS] != (size == 32 ? 1 : 2) ||
        h.e_ident[elf::EI_DATA] != (big ? 2 : 1) || h.e_machine != machine)
      damaged(_("incompatible object"));
    if (h.e_type != elf::ET_REL) damaged(_("not a relocatable object"));
    uint64_t shoff = h.e_shoff, shnum = h.e_shnum;
    if (h.e_shentsize != S || shoff > bytes.size() || bytes.size() - shoff < S)
      damaged(_("bad section header table"));
    elf::Shdr first = R::shdr(bytes.data() + shoff);
    if (shnum == 0) shnum = first.sh_size;
    unsigned shstrndx = h.e_shstrndx == elf::SHN_XINDEX ? first.sh_link : h.e_shstrndx;
    if (shnum == 0 || (bytes.size() - shoff) / S < shnum || shstrndx >= shnum)
      damaged(_("bad section header table"));
    shdrs.resize(shnum);
    for (uint64_t i = 0; i < shnum; ++i) {
      shdrs[i] = R::shdr(bytes.data() + shoff + i * S);
      const elf::Shdr& s = shdrs[i];
      if (s.sh_type != elf::SHT_NOBITS &&
          (s.sh_offset > bytes.size() || s.sh_size > bytes.size() - s.sh_offset))
        damaged(_("section contents past the end of the file"));
    }
    const elf::Shdr& names = shdrs[shstrndx];
    section_names.resize(shnum);
    for (uint64_t i = 0; i < shnum; ++i)
      section_names[i] = bounded_string(bytes.data() + names.sh_offset, names.sh_size,
                                        shdrs[i].sh_name);
    for (unsigned i = 1; i < shnum; ++i)
      if (shdrs[i].sh_type == elf::SHT_SYMTAB) symtab_shndx = i;
    if (symtab_shndx == 0) return;
    const elf::Shdr& st = shdrs[symtab_shndx];
    const unsigned Y = elf::Sizes<size>::sym;
    if (st.sh_link >= shnum || st.sh_info > st.sh_size / Y) damaged(_("bad symbol table"));
    const elf::Shdr& str = shdrs[st.sh_link];
    uint64_t n = st.sh_size / Y;
    first_global = st.sh_info;
    syms.resize(n);
    sym_names.resize(n);
    for (uint64_t i = 0; i < n; ++i) {
      syms[i] = R::sym(bytes.data() + st.sh_offset + i * Y);
      if (syms[i].st_shndx == elf::SHN_XINDEX) damaged(_("extended section indexes"));
      if (syms[i].st_shndx < elf::SHN_LORESERVE && syms[i].st_shndx >= shnum)
        damaged(_("symbol in a section past the sections"));
      sym_names[i] = bounded_string(bytes.data() + str.sh_offset, str.sh_size, syms[i].st_name);
    }
  }
};

// Where a changed object's input section lies in the base.
struct Placement {
  enum Kind { none, placed, merged } kind = none;
  unsigned out = 0;          // output section index in the base
  uint64_t offset = 0;       // within the output section
  uint64_t address = 0;
  unsigned record = 0;       // its section record in the object's block
  bool moves = false;        // outgrew its old place
  bool is_new = false;       // no record of the object names it
  bool unrecorded = false;   // unwind entries, placed where the old ones were
  uint64_t slack = 0;        // bytes of the old place past the new contents
};

// One relocation of a changed object against a global of the base.
struct Global_reloc {
  uint32_t index;            // .symtab index in the base
  unsigned type;
  unsigned out;
  uint64_t offset;
  int64_t addend;
};

// STAND-IN: every update of an output still runs here, patching the base
// in place.  The link's phases run an update only when asked to
// (Link_hooks::update_through_phases): each argument that did not change
// (an object, a shared library, an archive with the members the base
// included, a script with what it named) added in command-line order as
// the objects made from the base's records, its places kept
// (do_reserve_layout) and the new incremental log fed as for read inputs;
// changed arguments read and laid out; the base's GOT and PLT entries and
// copy relocations given back (do_process_got_plt,
// do_replay_copy_relocs); the unchanged objects' do_scan_relocs and
// do_relocate; the layout finished over the base's segments and restored
// sections, and the output started from the base's image with
// do_patch_changed_symbol_relocs.  That runs the common update (changed
// function bodies, the same symbols, grown commons, rewritten GOT calls
// and jumps to a moved function, changed COMDAT groups stopped by the same
// check as here) to a program that runs as a full link's does, but
// --incremental-update does not take it yet, since the phases do not yet:
// find a changed object's merged strings in the base's merged section
// rather than placing its section whole (a large .debug_str runs out of
// patch space, and so do grown debugging sections); write the base's
// forced-local symbols as locals; trace where a changed section was
// placed; take GOT entries that the update freed again; keep the base's
// IFUNC PLT entries; update a position-independent program; pull in
// archive members for an update's new references; keep the unwind
// entries of unchanged functions in a larger program; nor update for the
// other back ends that have in-place hooks.
// What this update shares with that flow: the checks of the base and of
// its inputs and the decision to link in full (decide(), before any
// layout); the base's sections restored as the link's own output sections
// with the free lists of the sections and of the file
// (do_init_base_layout), the places of the unchanged inputs kept
// (do_reserve_layout), the new places of moved and new sections and of
// grown commons taken by the output section
// (Output_section::take_free_space), and the file places of the sections
// and the section header table written anew taken by the layout
// (Output_layout::take_incremental_file_space); the walk of the symbols'
// relocation chains (any_chain_record, for_each_record_reloc,
// for_each_global_reloc, which do_patch_changed_symbol_relocs walks too);
// and the link's output file over the base's image, written back only
// where the update wrote, or copied to another output.
// Its symbols, GOT and PLT owners and re-applied relocations are its own,
// through the target's in-place hooks, as it fills no global symbol table.
template <int size, bool big>
class In_place_update {
 public:
  using E = elf::Endian<big>;
  using R = elf::Records<size, big>;
  using Base = Sized_incremental_binary<size, big>;
  static constexpr unsigned A = size / 8;
  static constexpr unsigned section_record = 8 + 2 * A;
  static constexpr unsigned reloc_record = 8 + 2 * A;

  In_place_update(Sized_incremental_binary<size, big>* base, Output_layout* layout,
                  const Incremental_update_hooks& hooks)
      : base_(base), layout_(layout), hooks_(hooks), image_(base->file()) {}

  // Whether what changed allows the update; false after the fallback
  // message.  Nothing of the layout is touched yet.
  bool decide();
  // The update, once decided and the base's layout restored.
  void run(const char* output_name, bool output_is_base, Map_file_writer* map_writer);

 private:
  struct Object_work {
    unsigned input = 0;
    uint64_t info = 0;
    uint32_t section_count = 0, global_count = 0, local_offset = 0, local_count = 0;
    Changed_object<size, big> object;
    std::vector<Placement> placements;  // by section index of the new object
    std::vector<bool> record_used;      // by section record of the block
    std::vector<uint32_t> base_index;   // by symbol: .symtab index of a global, or no_index
    std::vector<bool> overridden;       // by symbol: a weak definition another input's beat
    std::vector<Global_reloc> relocs;
    // By section index: a member of a COMDAT group the object keeps (no
    // other input of the base recorded the group).
    std::vector<bool> own_group_member;
    // A member of an archive of the base that the base did not include,
    // pulled in by a reference of a changed object: a new input.
    bool pulled = false;
    unsigned archive = 0;
  };

  static constexpr uint64_t invalid_offset = size == 32 ? 0xffffffffu : ~uint64_t{0};

  // Each archive's unused symbols (the names of its symbol map whose
  // members the base did not include), with the archive's input index.
  template <typename F>
  void for_each_unused_symbol(F f) {
    const uint64_t inputs_size = base_->inputs().size;
    for (uint32_t a = 0; a < base_->input_count(); ++a) {
      if (base_->input_type(a) != INCREMENTAL_INPUT_ARCHIVE) continue;
      const uint64_t info = base_->info_offset(a);
      if (info > inputs_size || inputs_size - info < 8)
        report_internal_error(__FILE__, __LINE__, "get_unused_symbol_count");
      const uint64_t members = word(info), unused = word(info + 4);
      if ((inputs_size - info - 8) / 4 < members + unused)
        report_internal_error(__FILE__, __LINE__, "get_unused_symbol_count");
      for (uint64_t k = 0; k < unused; ++k)
        if (const char* name = base_->string_at(word(info + 8 + 4 * (members + k)))) f(a, name);
    }
  }

  // Whether `f` holds for a record of the global's chain that is not a
  // changed object's.
  template <typename F>
  bool any_unchanged_record(uint32_t index, F f) const {
    return base_->any_chain_record(index - first_global_, [&](uint32_t e) {
      bool changed = false;
      for (const auto& [start, end] : changed_blocks_) changed = changed || (e >= start && e < end);
      return !changed && f(e);
    });
  }

  // Each recorded relocatable object and archive member, its block read.
  template <typename F>
  void for_each_object_block(F f) {
    for (uint32_t i = 0; i < base_->input_count(); ++i) {
      unsigned type = base_->input_type(i);
      if (type != INCREMENTAL_INPUT_OBJECT && type != INCREMENTAL_INPUT_ARCHIVE_MEMBER) continue;
      Object_work w;
      w.input = i;
      read_block(&w);
      f(w);
    }
  }

  const Base_section& section(unsigned i) const { return base_->sections()[i]; }
  std::string section_name(unsigned i) const {
    if (i >= base_->sections().size() || shstrtab_ == nullptr) return "";
    return std::string(bounded_string(image_.data() + shstrtab_->offset, shstrtab_->size,
                                      section(i).hdr.sh_name));
  }
  unsigned section_named(const char* name) const {
    for (unsigned i = 1; i < base_->sections().size(); ++i)
      if (section_name(i) == name) return i;
    return 0;
  }
  // Bytes of the image that the update writes, checked and remembered.
  unsigned char* write_at(uint64_t offset, uint64_t length) {
    if (offset > image_.size() || image_.size() - offset < length)
      report_internal_error(__FILE__, __LINE__, "get_output_view");
    if (length != 0) dirty_.emplace_back(offset, length);
    return image_.data() + offset;
  }
  elf::Sym base_sym(uint32_t index) const {
    return R::sym(base_->base_symtab_view().symbols + uint64_t{index} * elf::Sizes<size>::sym);
  }
  // The name at an offset of the base's .strtab, or empty.
  std::string_view symbol_name(uint32_t offset) const {
    const auto view = base_->base_symtab_view();
    if (offset >= view.names_length) return {};
    return reinterpret_cast<const char*>(view.names + offset);
  }
  void put_base_sym(uint32_t index, const elf::Sym& sym) {
    const unsigned Y = elf::Sizes<size>::sym;
    R::put_sym(write_at(symtab_->offset + uint64_t{index} * Y, Y), sym);
  }
  uint64_t inputs_at(uint64_t at) const { return base_->inputs().offset + at; }
  uint32_t word(uint64_t at) const { return base_->inputs_word(at); }
  void put_word(uint64_t at, uint32_t v) { E::w32(write_at(inputs_at(at), 4), v); }
  uint32_t chain_head(uint32_t index) const {
    return E::r32(image_.data() + base_->symtab().offset + 4 * uint64_t{index - first_global_});
  }
  void put_chain_head(uint32_t index, uint32_t v) {
    E::w32(write_at(base_->symtab().offset + 4 * uint64_t{index - first_global_}, 4), v);
  }

  bool read_tables();
  void read_block(Object_work* w);
  void find_globals(const std::vector<Object_work>& work);
  void measure_rooms(std::vector<Object_work>* work);
  void place_sections(Object_work* w);
  void place_moved_sections(Object_work* w);
  void place_unwind_entries(Object_work* w, unsigned shndx);
  void place_commons(Object_work* w);
  bool unallocated(unsigned i) const {
    const Base_section& os = section(i);
    return (os.hdr.sh_flags & elf::SHF_ALLOC) == 0 && os.type != elf::SHT_NOBITS;
  }
  void settle_file_free_list();
  uint64_t file_place(uint64_t length, uint64_t align, const char* section);
  // Output section i: a restored section, or one this update added; null
  // where nothing may be placed.
  Output_section* output_section_of(unsigned i) {
    const size_t restored = base_->section_map_size();
    if (i < restored) return base_->output_section(i);
    if (i - restored < added_sections_.size()) return added_sections_[i - restored].get();
    return nullptr;
  }
  Free_list* free_list_of(unsigned i) {
    Output_section* os = output_section_of(i);
    return os != nullptr ? os->free_list() : nullptr;
  }
  void rewrite_section(unsigned i, uint64_t length);
  void move_grown_sections();
  void settle_definitions();
  unsigned add_unallocated_section(const elf::Shdr& input, const std::string& name);
  void tidy_unallocated_sections(const std::vector<Object_work>& work);
  void check_archive_references(const std::vector<Object_work>& work);
  void check_comdat_groups(std::vector<Object_work>* work);
  bool pull_archive_members(std::vector<Object_work>* work);
  void add_pulled_inputs(std::vector<Object_work>* work);
  void add_new_globals(const std::vector<Object_work>& work);
  bool uses_got_elsewhere(uint32_t index, bool not_got = false) const;
  uint32_t dynsym_of(uint32_t index);
  bool find_dynamic_reloc(const char* section, uint64_t address, uint64_t* at, elf::Rel* rel);
  bool take_got_slot(uint32_t index, bool local, uint64_t value, Incremental_reloc_values* v);
  bool free_plt_entry(uint32_t* owner, uint32_t* entry);
  bool take_plt_entry(uint32_t index, uint64_t* address);
  [[noreturn]] void no_plt_entry_for_import();
  void set_relative(uint64_t address, uint64_t value);
  void clear_old_ranges();
  void define_globals(Object_work* w);
  std::string_view piece_of(const Object_work& w, unsigned shndx, uint64_t offset,
                            uint64_t* start) const;
  static bool merged_selection(const Object_work& w, const elf::Sym& sym, int64_t addend,
                               uint64_t* offset);
  void find_pieces(std::vector<Object_work>* work);
  uint64_t merged_address(const Object_work& w, unsigned shndx, uint64_t offset);
  void relocate(Object_work* w);
  void patch_moved_symbols();
  void leave_chains(const Object_work& w, uint64_t* old_first = nullptr,
                    uint64_t* old_count = nullptr);
  void update_records(Object_work* w);
  void write_output(const char* output_name, bool output_is_base);
  void record_mtime(unsigned input, const char* name);
  bool library_still_fits(unsigned input);
  bool read_archive_members(unsigned input, std::vector<unsigned>* members,
                            std::vector<std::vector<unsigned char>>* bytes);
  void write_map(Map_file_writer* map);

  Sized_incremental_binary<size, big>* base_;
  Output_layout* layout_;
  const Incremental_update_hooks& hooks_;
  Base_image& image_;
  std::vector<std::pair<uint64_t, uint64_t>> dirty_;
  elf::Ehdr ehdr_{};
  const Base_section* shstrtab_ = nullptr;
  const Base_section* symtab_ = nullptr;
  const Base_section* strtab_ = nullptr;
  uint32_t sym_count_ = 0;
  uint32_t first_global_ = 0;
  std::unordered_map<std::string_view, uint32_t> globals_;
  std::unordered_map<uint32_t, uint32_t> got_slot_;   // .symtab index -> .got word
  std::unordered_map<uint32_t, uint32_t> plt_entry_;  // .symtab index -> PLT entry
  // Where the owners of the GOT words and PLT entries are recorded.
  uint64_t got_desc_at_ = 0, plt_desc_at_ = 0;
  // The .symtab indexes the changed objects name; and the blocks of the
  // changed objects in the inputs section.
  std::unordered_set<uint32_t> changed_refs_;
  std::vector<std::pair<uint64_t, uint64_t>> changed_blocks_;
  std::unordered_map<std::string_view, uint32_t> dynsym_index_;
  // The changed inputs the update reads again: relocatable objects,
  // shared libraries, archives, and the changed archives' members with
  // their contents; by member: the input index of its archive.
  std::vector<unsigned> changed_, changed_libraries_, changed_archives_, members_;
  std::vector<std::vector<unsigned char>> member_bytes_;
  std::vector<unsigned> archive_of_;
  // A position-independent program: the relative dynamic relocations by
  // the address they relocate, read when first needed.
  bool pie_ = false;
  std::unordered_map<uint64_t, uint64_t> relative_at_;
  bool relative_read_ = false;
  bool dynsym_read_ = false;
  uint64_t got_address_ = 0, got_offset_ = 0, got_size_ = 0, got_base_ = 0, plt_address_ = 0;
  // The moved globals with their old and new values.
  std::unordered_map<uint32_t, std::pair<uint64_t, uint64_t>> moved_;
  // The unallocated sections this update added, after the base's.
  std::vector<std::unique_ptr<Output_section>> added_sections_;
  // The end of the program headers and the loaded segments' contents:
  // sections written anew go after it.
  uint64_t file_floor_ = 0;
  // By unwind section: the end of the entries moved to its end.
  std::unordered_map<unsigned, uint64_t> eh_frame_end_;
  // By output section: the changed objects' old ranges, filled before the
  // new contents go in.
  std::unordered_map<unsigned, std::vector<std::pair<uint64_t, uint64_t>>> old_ranges_;
  uint64_t relocs_used_end_ = 0;
  // By unallocated output section: the ranges of the unchanged inputs.
  std::unordered_map<unsigned, std::vector<std::pair<uint64_t, uint64_t>>> kept_ranges_;
  // The globals a changed object no longer defines, and those it defines
  // that the base has undefined, with the object's name.
  std::vector<std::pair<uint32_t, std::string>> no_longer_defined_, defined_anew_;
  // The first of the globals this update added to the symbol table.
  uint32_t new_globals_from_ = ~0u;
  // Per merged output section: the pieces the changed objects refer to,
  // with their offsets once found.
  std::unordered_map<unsigned, std::unordered_map<std::string_view, uint64_t>> pieces_;
};

template <int size, bool big>
bool In_place_update<size, big>::read_tables() {
  ehdr_ = R::ehdr(image_.data());
  const auto& secs = base_->sections();
  if (ehdr_.e_shstrndx != elf::SHN_XINDEX && ehdr_.e_shstrndx < secs.size())
    shstrtab_ = &secs[ehdr_.e_shstrndx];
  else if (ehdr_.e_shstrndx == elf::SHN_XINDEX && secs[0].link < secs.size())
    shstrtab_ = &secs[secs[0].link];
  const unsigned si = base_->main_symtab_index();
  auto no_data = [] {
    report_incremental_fallback(_("no incremental data from previous build"));
    return false;
  };
  symtab_ = &secs[si];
  strtab_ = &secs[secs[si].link];
  sym_count_ = base_->base_symtab_view().symbol_count;
  first_global_ = secs[si].hdr.sh_info;
  if (first_global_ > sym_count_ || base_->symtab().size / 4 != sym_count_ - first_global_)
    return no_data();

  // The GOT and PLT owners.
  const Base_section& gp = base_->got_plt();
  if (gp.size < 8) return no_data();
  const unsigned char* g = image_.data() + gp.offset;
  uint64_t ng = E::r32(g), np = E::r32(g + 4);
  uint64_t round_ng = (ng + 3) / 4 * 4;
  if (gp.size != 8 + round_ng + 8 * ng + 4 * np)
    return no_data();
  const unsigned char* types = g + 8;
  const unsigned char* got_desc = types + round_ng;
  const unsigned char* plt_desc = got_desc + 8 * ng;
  got_desc_at_ = gp.offset + 8 + round_ng;
  plt_desc_at_ = got_desc_at_ + 8 * ng;
  for (uint64_t i = 0; i < ng; ++i)
    if (types[i] == 0) got_slot_.emplace(E::r32(got_desc + 8 * i), static_cast<uint32_t>(i));
  for (uint64_t j = 0; j < np; ++j)
    if (uint32_t owner = E::r32(plt_desc + 4 * j); owner != 0)
      plt_entry_.emplace(owner, static_cast<uint32_t>(j));
  if (unsigned got = section_named(".got")) {
    got_address_ = section(got).hdr.sh_addr;
    got_offset_ = section(got).offset;
    got_size_ = section(got).size;
  }
  if (uint64_t skip = hooks_.got_words_offset(np); skip != 0) {
    if (skip > got_size_) return no_data();
    got_address_ += skip;
    got_offset_ += skip;
    got_size_ -= skip;
  }
  if (ng != 0 && got_size_ / hooks_.got_word_size() < ng) return no_data();
  if (unsigned base = section_named(hooks_.got_base_section()))
    got_base_ = section(base).hdr.sh_addr + hooks_.got_base_bias(section(base).size);
  if (np != 0) {
    unsigned plt = section_named(".plt");
    if (plt == 0 ||
        (section(plt).size - hooks_.plt_header_size()) / hooks_.plt_entry_size() < np)
      return no_data();
    plt_address_ = section(plt).hdr.sh_addr;
  }
  return true;
}

// The base's globals that the changed objects name: one pass over the
// base's symbol table, no table of all its names.
template <int size, bool big>
void In_place_update<size, big>::find_globals(const std::vector<Object_work>& work) {
  for (const Object_work& w : work)
    for (size_t i = w.object.first_global; i < w.object.syms.size(); ++i)
      if (!w.object.sym_names[i].empty()) globals_.emplace(w.object.sym_names[i], no_index);
  for (uint32_t i = first_global_; i < sym_count_; ++i) {
    std::string_view name = symbol_name(base_sym(i).st_name);
    auto found = globals_.find(name);
    if (found != globals_.end() && found->second == no_index) found->second = i;
  }
  for (auto it = globals_.begin(); it != globals_.end();)
    it = it->second == no_index ? globals_.erase(it) : std::next(it);
}

// A changed object's reference to a symbol the base lacks that an archive
// of the base defines in a member the base did not include and that could
// not be pulled in (the archive no longer lists it).
template <int size, bool big>
void In_place_update<size, big>::check_archive_references(const std::vector<Object_work>& work) {
  std::unordered_map<std::string_view, const Object_work*> wanted;
  for (const Object_work& w : work)
    for (size_t i = w.object.first_global; i < w.object.syms.size(); ++i)
      if (w.object.syms[i].st_shndx == elf::SHN_UNDEF && !w.object.sym_names[i].empty() &&
          (w.object.syms[i].st_info >> 4) != elf::STB_WEAK &&
          globals_.count(w.object.sym_names[i]) == 0)
        wanted.emplace(w.object.sym_names[i], &w);
  if (wanted.empty()) return;
  for_each_unused_symbol([&](unsigned a, const char* name) {
    auto found = wanted.find(name);
    if (found == wanted.end()) return;
    const char* archive = base_->input_name(a);
    link_fatal_retry(_("%s: '%s' is defined by a member of %s that the output does not "
                       "include; relink with --incremental-full"),
                     found->second->object.name.c_str(), name, archive != nullptr ? archive : "");
  });
}

// The members of the base's archives that the changed objects' new
// references need (and those their own references need in turn), read
// from the archives as they are now; true when there are any.
template <int size, bool big>
bool In_place_update<size, big>::pull_archive_members(std::vector<Object_work>* work) {
  struct Archive {
    unsigned input;
    std::unordered_set<std::string> unused;
    bool listed = false, readable = false;
    std::vector<unsigned char> file;
    Archive_listing listing;
    std::unordered_set<uint64_t> taken;  // members by header offset
  };
  std::vector<Archive> archives;
  for_each_unused_symbol([&](unsigned a, const char* name) {
    if (archives.empty() || archives.back().input != a) {
      archives.emplace_back();
      archives.back().input = a;
    }
    archives.back().unused.emplace(name);
  });
  if (archives.empty()) return false;
  std::unordered_set<std::string> defined;
  auto define = [&](const Changed_object<size, big>& obj) {
    for (size_t i = obj.first_global; i < obj.syms.size(); ++i)
      if (obj.syms[i].st_shndx != elf::SHN_UNDEF) defined.emplace(obj.sym_names[i]);
  };
  for (const Object_work& w : *work) define(w.object);
  const size_t changed = work->size();
  for (size_t n = 0; n < work->size(); ++n) {
    std::vector<std::string> wanted;
    const Changed_object<size, big>& obj = (*work)[n].object;
    for (size_t i = obj.first_global; i < obj.syms.size(); ++i)
      if (obj.syms[i].st_shndx == elf::SHN_UNDEF && !obj.sym_names[i].empty() &&
          (obj.syms[i].st_info >> 4) != elf::STB_WEAK && globals_.count(obj.sym_names[i]) == 0 &&
          defined.count(std::string(obj.sym_names[i])) == 0)
        wanted.emplace_back(obj.sym_names[i]);
    for (const std::string& name : wanted) {
      for (Archive& a : archives) {
        if (a.unused.count(name) == 0) continue;
        if (!a.listed) {
          a.listed = true;
          const char* file = base_->input_name(a.input);
          a.readable = file != nullptr && read_whole_file(file, &a.file) && a.listing.read(a.file);
        }
        auto symbol = a.listing.symbols.find(name);
        if (!a.readable || symbol == a.listing.symbols.end()) continue;
        auto member = a.listing.at_header.find(symbol->second);
        if (member == a.listing.at_header.end() || !a.taken.insert(symbol->second).second) break;
        const Archive_listing::Member& m = member->second.second;
        Object_work w;
        w.pulled = true;
        w.archive = a.input;
        w.object.name = std::string(base_->input_name(a.input)) + "(" + member->second.first + ")";
        w.object.bytes.assign(a.file.begin() + m.data, a.file.begin() + m.data + m.length);
        w.object.load(ehdr_.e_machine);
        define(w.object);
        if (parameters->debug(DEBUG_INCREMENTAL))
          link_debug("%s: pulled in for '%s'", w.object.name.c_str(), name.c_str());
        work->push_back(std::move(w));
        break;
      }
    }
  }
  return work->size() > changed;
}

// The globals that the changed objects and pulled members define and the
// base lacks, at the end of its symbol table (their names at the end of
// .strtab, their chain words at the end of .zov_incremental_symtab): no
// input of the base refers to them.
template <int size, bool big>
void In_place_update<size, big>::add_new_globals(const std::vector<Object_work>& work) {
  const unsigned Y = elf::Sizes<size>::sym;
  // The new globals, with their names at the end of .strtab.
  std::vector<std::pair<std::string_view, elf::Sym>> added;
  std::string names;
  for (const Object_work& w : work) {
    const Changed_object<size, big>& obj = w.object;
    for (size_t i = obj.first_global; i < obj.syms.size(); ++i) {
      const elf::Sym& sym = obj.syms[i];
      std::string_view name = obj.sym_names[i];
      const unsigned visibility = sym.st_other & 3;
      if (sym.st_shndx == elf::SHN_UNDEF || name.empty() || globals_.count(name) != 0 ||
          visibility == elf::STV_HIDDEN || visibility == elf::STV_INTERNAL)
        continue;
      if (sym.st_shndx == elf::SHN_COMMON) out_of_patch_space_in(".bss");
      elf::Sym out = sym;
      out.st_name = static_cast<uint32_t>(strtab_->size + names.size());
      out.st_value = 0;
      out.st_shndx = sym.st_shndx == elf::SHN_ABS ? elf::SHN_ABS : elf::SHN_UNDEF;
      names.append(name);
      names.push_back('\0');
      added.emplace_back(name, out);
      globals_.emplace(name, no_index);
    }
  }
  const auto& secs = base_->sections();
  new_globals_from_ = sym_count_;
  if (!added.empty()) {
    const unsigned strtab_index = symtab_->link;
    const unsigned symtab_index = static_cast<unsigned>(symtab_ - secs.data());
    const uint64_t old_strtab = strtab_->size;
    rewrite_section(strtab_index, old_strtab + names.size());
    memcpy(write_at(strtab_->offset + old_strtab, names.size()), names.data(), names.size());
    rewrite_section(symtab_index, symtab_->size + uint64_t{Y} * added.size());
    for (const auto& [name, sym] : added) {
      put_base_sym(sym_count_, sym);
      globals_[name] = sym_count_++;
    }
    rewrite_section(base_->symtab_index(), base_->symtab().size + 4 * uint64_t{added.size()});
  }
}

// The pulled members become inputs of the base: each gets an input entry
// after the others (the blocks move up to make room, and every offset of
// a block is moved with them) and an empty block at the end, which the
// update fills as it does a changed object's; their archives' blocks list
// them and no longer list the symbols they define as unused.
template <int size, bool big>
void In_place_update<size, big>::add_pulled_inputs(std::vector<Object_work>* work) {
  // The members' names, and the names of their sections the table lacks,
  // at the end of the incremental string table.
  std::vector<Object_work*> pulled;
  for (Object_work& w : *work)
    if (w.pulled) pulled.push_back(&w);
  std::string strings;
  std::vector<uint32_t> name_of(pulled.size());
  std::unordered_set<std::string_view> listed;
  const uint64_t old_strings = base_->sections()[base_->strtab_index()].size;
  auto placed_here = [](const Changed_object<size, big>& obj, unsigned j) {
    const elf::Shdr& h = obj.shdrs[j];
    return section_type_updatable_in_place(h.sh_type) && h.sh_size != 0 &&
           (h.sh_flags & elf::SHF_GROUP) == 0 && obj.section_names[j] != ".eh_frame";
  };
  for (size_t j = 0; j < pulled.size(); ++j) {
    name_of[j] = static_cast<uint32_t>(old_strings + strings.size());
    strings += pulled[j]->object.name;
    strings.push_back('\0');
    const Changed_object<size, big>& obj = pulled[j]->object;
    for (unsigned k = 1; k < obj.shdrs.size(); ++k)
      if (placed_here(obj, k) && base_->string_offset(obj.section_names[k]) == 0 &&
          listed.insert(obj.section_names[k]).second) {
        strings.append(obj.section_names[k]);
        strings.push_back('\0');
      }
  }
  rewrite_section(base_->strtab_index(), old_strings + strings.size());
  memcpy(write_at(base_->sections()[base_->strtab_index()].offset + old_strings, strings.size()),
         strings.data(), strings.size());

  // The entries and blocks.
  const uint32_t n = base_->input_count();
  const uint64_t entries_end = incremental_header_size + uint64_t{incremental_entry_size} * n;
  const uint64_t shift = uint64_t{incremental_entry_size} * pulled.size();
  const uint64_t old_size = base_->inputs().size;
  std::vector<uint64_t> block_at(pulled.size());
  uint64_t end = (old_size + shift + 7) / 8 * 8;
  for (size_t j = 0; j < pulled.size(); ++j) {
    Object_work& w = *pulled[j];
    const Changed_object<size, big>& obj = w.object;
    w.section_count = 0;
    for (unsigned k = 1; k < obj.shdrs.size(); ++k) w.section_count += placed_here(obj, k);
    w.global_count = static_cast<uint32_t>(obj.syms.size() - obj.first_global);
    block_at[j] = end;
    end += (32 + uint64_t{section_record} * w.section_count + 20 * uint64_t{w.global_count} + 7) /
           8 * 8;
  }
  rewrite_section(base_->inputs_index(), end);
  unsigned char* q = write_at(base_->inputs().offset, end);
  memmove(q + entries_end + shift, q + entries_end, old_size - entries_end);
  memset(q + entries_end, 0, shift);
  auto moved = [&](uint64_t at) {
    if (uint32_t v = E::r32(q + at); v != 0) E::w32(q + at, static_cast<uint32_t>(v + shift));
  };
  for (uint32_t i = 0; i < n; ++i) moved(base_->entry_offset(i) + 4);
  for (Object_work& w : *work)
    if (!w.pulled) w.info += shift;
  for (uint32_t i = 0; i < n; ++i) {
    unsigned type = base_->input_type(i);
    if (type != INCREMENTAL_INPUT_OBJECT && type != INCREMENTAL_INPUT_ARCHIVE_MEMBER) continue;
    Object_work w;
    w.input = i;
    read_block(&w);
    uint64_t rec = w.info + 32 + uint64_t{section_record} * w.section_count;
    for (uint32_t k = 0; k < w.global_count; ++k, rec += 20) moved(rec + 8);
  }
  const Base_section& chains = base_->symtab();
  for (uint64_t at = 0; at + 4 <= chains.size; at += 4)
    if (uint32_t v = E::r32(image_.data() + chains.offset + at); v != 0)
      E::w32(write_at(chains.offset + at, 4), static_cast<uint32_t>(v + shift));
  E::w32(q + 4, static_cast<uint32_t>(n + pulled.size()));
  for (size_t j = 0; j < pulled.size(); ++j) {
    Object_work& w = *pulled[j];
    w.input = static_cast<unsigned>(n + j);
    w.info = block_at[j];
    const uint64_t e = base_->entry_offset(w.input);
    const uint64_t archive_entry = base_->entry_offset(w.archive);
    E::w32(q + e, name_of[j]);
    E::w32(q + e + 4, static_cast<uint32_t>(block_at[j]));
    memcpy(q + e + 8, q + archive_entry + 8, 12);  // the archive's time stamp
    E::w16(q + e + 20, static_cast<uint16_t>((E::r16(q + archive_entry + 20) & 0xc000) |
                                             INCREMENTAL_INPUT_ARCHIVE_MEMBER));
    E::w16(q + e + 22, E::r16(q + archive_entry + 22));
    E::w32(q + block_at[j], w.section_count);
    E::w32(q + block_at[j] + 4, w.global_count);
  }
  // The archives' blocks: their members and unused symbols.
  std::unordered_map<unsigned, std::vector<size_t>> by_archive;
  for (size_t j = 0; j < pulled.size(); ++j) by_archive[pulled[j]->archive].push_back(j);
  for (const auto& [a, js] : by_archive) {
    const uint64_t info = base_->info_offset(a);
    const uint32_t members = E::r32(q + info), unused = E::r32(q + info + 4);
    std::vector<uint32_t> words(members);
    for (uint32_t k = 0; k < members; ++k) words[k] = E::r32(q + info + 8 + 4 * uint64_t{k});
    std::unordered_set<std::string_view> now_defined;
    for (size_t j : js) {
      words.push_back(static_cast<uint32_t>(base_->entry_offset(pulled[j]->input)));
      const Changed_object<size, big>& obj = pulled[j]->object;
      for (size_t i = obj.first_global; i < obj.syms.size(); ++i)
        if (obj.syms[i].st_shndx != elf::SHN_UNDEF) now_defined.insert(obj.sym_names[i]);
    }
    std::vector<uint32_t> still;
    for (uint32_t k = 0; k < unused; ++k) {
      uint32_t name = E::r32(q + info + 8 + 4 * (uint64_t{members} + k));
      const char* text = base_->string_at(name);
      if (text == nullptr || now_defined.count(text) == 0) still.push_back(name);
    }
    if (words.size() + still.size() > uint64_t{members} + unused)
      report_internal_error(__FILE__, __LINE__, "add_pulled_inputs");
    unsigned char* b = q + info;
    memset(b, 0, 8 + 4 * (uint64_t{members} + unused));
    E::w32(b, static_cast<uint32_t>(words.size()));
    E::w32(b + 4, static_cast<uint32_t>(still.size()));
    b += 8;
    for (uint32_t v : words) E::w32(b, v), b += 4;
    for (uint32_t v : still) E::w32(b, v), b += 4;
  }
  base_->sections_moved();
}

template <int size, bool big>
void In_place_update<size, big>::read_block(Object_work* w) {
  uint64_t info = base_->info_offset(w->input);
  uint64_t room = base_->inputs().size - info;
  if (room < 32) report_internal_error(__FILE__, __LINE__, "get_input_section_count");
  w->info = info;
  w->section_count = word(info);
  w->global_count = word(info + 4);
  w->local_offset = word(info + 8);
  w->local_count = word(info + 12);
  uint64_t comdats = word(info + 24);
  if ((room - 32) / section_record < w->section_count ||
      room - 32 - uint64_t{section_record} * w->section_count <
          20 * uint64_t{w->global_count} + 4 * comdats)
    report_internal_error(__FILE__, __LINE__, "get_input_section_count");
}

// The free space of the output sections: each restored section's free
// list loses the places of the unchanged inputs (their input sections,
// what copy relocations took from a shared library), what lies before its
// first input section, and data the linker made between or after them,
// which shows in the symbol table (commons, copied data).  The rest, the
// changed objects' old ranges, the gaps and the room a full link left at
// the end, is free.  Also the end of the relocation records in use.
template <int size, bool big>
void In_place_update<size, big>::measure_rooms(std::vector<Object_work>* work) {
  std::unordered_set<uint32_t> changed;
  for (const Object_work& w : *work) changed.insert(w.input);
  for (uint32_t i = 0; i < base_->input_count(); ++i) {
    const unsigned type = base_->input_type(i);
    if ((type == INCREMENTAL_INPUT_OBJECT || type == INCREMENTAL_INPUT_ARCHIVE_MEMBER ||
         type == INCREMENTAL_INPUT_SHARED_LIBRARY) &&
        changed.count(i) == 0)
      base_->reserve_layout(i);
  }

  // The sections the changed objects were in or may now go to.
  std::unordered_set<unsigned> touched;
  std::unordered_map<std::string, unsigned> by_name;
  auto named = [&](std::string_view name) {
    std::string out = default_output_name(name);
    auto found = by_name.find(out);
    if (found != by_name.end()) return found->second;
    return by_name[out] = section_named(out.c_str());
  };
  for (const Object_work& w : *work) {
    for (uint32_t k = 0; k < w.section_count; ++k)
      touched.insert(word(w.info + 32 + uint64_t{section_record} * k + 4));
    const Changed_object<size, big>& obj = w.object;
    for (unsigned j = 1; j < obj.shdrs.size(); ++j)
      if (section_type_updatable_in_place(obj.shdrs[j].sh_type) && obj.shdrs[j].sh_size != 0)
        if (unsigned out = named(obj.section_names[j])) touched.insert(out);
    for (size_t i = obj.first_global; i < obj.syms.size(); ++i) {
      if (obj.syms[i].st_shndx != elf::SHN_COMMON) continue;
      auto found = globals_.find(obj.sym_names[i]);
      if (found != globals_.end()) touched.insert(base_sym(found->second).st_shndx);
    }
  }
  // No section has been added yet: every index below shnum has its entry
  // in the section map.
  const unsigned shnum = static_cast<unsigned>(base_->section_map_size());
  for (auto it = touched.begin(); it != touched.end();)
    it = *it == 0 || *it >= shnum || free_list_of(*it) == nullptr ? touched.erase(it)
                                                                  : std::next(it);

  // By section: where its first input section starts; by touched section:
  // the changed objects' old ranges, and in an unallocated one the ranges
  // kept, for tidying it afterwards.
  std::unordered_map<unsigned, uint64_t> first_input;
  const unsigned char* p = image_.data() + base_->inputs().offset;
  for_each_object_block([&](const Object_work& w) {
    uint64_t rec = w.info + 32;
    const bool is_changed = changed.count(w.input) != 0;
    for (uint32_t k = 0; k < w.section_count; ++k, rec += section_record) {
      unsigned out = E::r32(p + rec + 4);
      if (out == 0 || out >= shnum) continue;
      uint64_t off = R::addr(p + rec + 8), length = R::addr(p + rec + 8 + A);
      if (off == invalid_offset || off > section(out).hdr.sh_size ||
          length > section(out).hdr.sh_size - off)
        continue;
      auto [first, fresh] = first_input.emplace(out, off);
      if (!fresh) first->second = std::min(first->second, off);
      if (touched.count(out) == 0) continue;
      if (is_changed) old_ranges_[out].emplace_back(off, off + length);
      else if (unallocated(out)) kept_ranges_[out].emplace_back(off, off + length);
    }
    for (uint32_t k = 0; k < w.global_count; ++k, rec += 20) {
      uint64_t count = E::r32(p + rec + 12), first = E::r32(p + rec + 16);
      if (count != 0) relocs_used_end_ = std::max(relocs_used_end_, first + count * reloc_record);
    }
  });
  if (relocs_used_end_ > base_->relocs().size)
    report_internal_error(__FILE__, __LINE__, "incremental_relocs_write");
  for (unsigned out = 1; out < shnum; ++out) {
    Output_section* os = base_->output_section(out);
    if (os == nullptr) continue;
    auto first = first_input.find(out);
    const uint64_t before = first != first_input.end() ? first->second : 0;
    os->mark_range_used(0, before);
    if (touched.count(out) != 0 && unallocated(out)) kept_ranges_[out].emplace_back(0, before);
    // Nothing refers to an unallocated section by address: it may grow,
    // and is then written anew elsewhere in the file.
    os->free_list()->set_extend(unallocated(out));
  }
  for (auto& [out, v] : old_ranges_) std::sort(v.begin(), v.end());

  // The changed objects' own symbols (their locals, the globals they
  // defined) mark their old ranges, which are free.
  const unsigned Y = elf::Sizes<size>::sym;
  std::vector<std::pair<uint32_t, uint32_t>> changed_locals;
  std::unordered_set<uint32_t> changed_defs;
  for (const Object_work& w : *work) {
    if (w.local_offset % Y == 0) changed_locals.emplace_back(w.local_offset / Y,
                                                             w.local_offset / Y + w.local_count);
    uint64_t rec = w.info + 32 + uint64_t{section_record} * w.section_count;
    for (uint32_t k = 0; k < w.global_count; ++k, rec += 20)
      if (uint32_t def = word(rec + 4); def != 0 && def != no_index) changed_defs.insert(word(rec));
  }
  for (uint32_t i = 1; i < sym_count_; ++i) {
    if (changed_defs.count(i) != 0) continue;
    bool own = false;
    for (const auto& [first, end] : changed_locals) own = own || (i >= first && i < end);
    if (own) continue;
    const unsigned char* at = image_.data() + symtab_->offset + uint64_t{i} * Y;
    unsigned shndx = E::r16(at + (size == 32 ? 14 : 6));
    if (shndx == 0 || shndx >= shnum) continue;
    Output_section* os = base_->output_section(shndx);
    if (os == nullptr) continue;
    elf::Sym sym = R::sym(at);
    const elf::Shdr& h = section(shndx).hdr;
    if ((sym.st_info & 0xf) == elf::STT_TLS || sym.st_value < h.sh_addr ||
        sym.st_value - h.sh_addr >= h.sh_size || sym.st_size == 0)
      continue;
    uint64_t start = sym.st_value - h.sh_addr;
    // A symbol inside a changed object's old range was that object's.
    auto old = old_ranges_.find(shndx);
    if (old != old_ranges_.end()) {
      const auto& v = old->second;
      auto next = std::upper_bound(v.begin(), v.end(), std::make_pair(start, ~uint64_t{0}));
      if (next != v.begin() && start < std::prev(next)->second) continue;
    }
    const uint64_t end = std::min<uint64_t>(start + sym.st_size, h.sh_size);
    os->mark_range_used(start, end - start);
    if (touched.count(shndx) != 0 && unallocated(shndx))
      kept_ranges_[shndx].emplace_back(start, end);
  }
  for (auto& [out, u] : kept_ranges_) std::sort(u.begin(), u.end());
  if (parameters->debug(DEBUG_INCREMENTAL)) {
    std::vector<unsigned> listed(touched.begin(), touched.end());
    std::sort(listed.begin(), listed.end());
    for (unsigned out : listed)
      for (const Free_list::Free_range& r : free_list_of(out)->ranges())
        link_debug("free in %s: %08lx %08lx", section_name(out).c_str(),
                   static_cast<unsigned long>(r.start), static_cast<unsigned long>(r.end));
  }
}

// The COMDAT groups of the changed objects: a group another input of the
// base recorded is kept from that input, and the others are the object's
// own, as the base recorded them for it; an object whose own groups are
// not those needs a full link. The members of its own groups are placed
// as its other sections are.
template <int size, bool big>
void In_place_update<size, big>::check_comdat_groups(std::vector<Object_work>* work) {
  std::unordered_set<unsigned> changed;
  for (const Object_work& w : *work)
    if (!w.pulled) changed.insert(w.input);
  auto recorded = [&](const Object_work& w) { return base_->recorded_comdat_groups(w.input); };
  std::unordered_set<std::string_view> elsewhere;
  for_each_object_block([&](const Object_work& w) {
    if (changed.count(w.input) != 0) return;
    for (std::string_view g : recorded(w)) elsewhere.insert(g);
  });
  for (Object_work& w : *work) {
    const Changed_object<size, big>& obj = w.object;
    w.own_group_member.assign(obj.shdrs.size(), false);
    std::vector<std::string_view> own;
    for (unsigned j = 1; j < obj.shdrs.size(); ++j) {
      const elf::Shdr& h = obj.shdrs[j];
      if (h.sh_type != elf::SHT_GROUP) continue;
      if (h.sh_size < 4 || h.sh_info >= obj.syms.size()) obj.damaged(_("bad section group"));
      const unsigned char* g = obj.bytes.data() + h.sh_offset;
      if ((E::r32(g) & elf::GRP_COMDAT) == 0) continue;
      std::string_view signature = obj.sym_names[h.sh_info];
      const elf::Sym& sym = obj.syms[h.sh_info];
      if (signature.empty() && (sym.st_info & 0xf) == elf::STT_SECTION &&
          sym.st_shndx < obj.shdrs.size())
        signature = obj.section_names[sym.st_shndx];
      if (elsewhere.count(signature) != 0) continue;
      own.push_back(signature);
      for (uint64_t k = 1; k < h.sh_size / 4; ++k) {
        const uint32_t m = E::r32(g + 4 * k);
        if (m >= obj.shdrs.size()) obj.damaged(_("bad section group"));
        w.own_group_member[m] = true;
      }
    }
    check_own_comdat_groups(obj.name, own,
                            w.pulled ? std::vector<std::string_view>{} : recorded(w));
  }
}

// The old place of each section of a changed object, matched by name to
// the object's records, when the new contents fit there.
template <int size, bool big>
void In_place_update<size, big>::place_sections(Object_work* w) {
  Changed_object<size, big>& obj = w->object;
  const unsigned char* p = image_.data() + base_->inputs().offset;
  const unsigned shnum = static_cast<unsigned>(base_->sections().size());
  // The recorded sections by name, in order.
  std::unordered_map<std::string_view, std::vector<uint32_t>> by_name;
  for (uint32_t k = w->section_count; k-- > 0;) {
    uint64_t rec = w->info + 32 + uint64_t{section_record} * k;
    const char* name = base_->string_at(E::r32(p + rec));
    by_name[name != nullptr ? name : ""].push_back(k);
  }
  w->placements.assign(obj.shdrs.size(), Placement{});
  w->record_used.assign(w->section_count, false);
  for (unsigned j = 1; j < obj.shdrs.size(); ++j) {
    const elf::Shdr& s = obj.shdrs[j];
    // Unwind entries are not on record: their place is found by the code
    // they describe.
    if ((s.sh_type == elf::SHT_X86_64_UNWIND || s.sh_type == elf::SHT_PROGBITS) &&
        obj.section_names[j] == ".eh_frame") {
      // A record of them (entries of the section type of data) stays as it
      // is: what it says is not used.
      auto recorded = by_name.find(".eh_frame");
      if (recorded != by_name.end() && !recorded->second.empty()) {
        w->record_used[recorded->second.back()] = true;
        recorded->second.pop_back();
      }
      w->placements[j].unrecorded = true;
      continue;
    }
    if (!section_type_updatable_in_place(s.sh_type)) continue;
    if ((s.sh_flags & elf::SHF_COMPRESSED) != 0)
      link_fatal_retry(_("%s: compressed section %s cannot be patched in place; relink with "
                         "--incremental-full"),
                       obj.name.c_str(), std::string(obj.section_names[j]).c_str());
    Placement& pl = w->placements[j];
    auto found = by_name.find(obj.section_names[j]);
    if (found == by_name.end() || found->second.empty()) {
      // A group member kept from another input, or an empty section, has
      // no place of its own; anything else is new and takes free space.
      if (((s.sh_flags & elf::SHF_GROUP) != 0 && !w->own_group_member[j]) || s.sh_size == 0)
        continue;
      std::string out_name = default_output_name(obj.section_names[j]);
      pl.out = section_named(out_name.c_str());
      if (pl.out == 0 && (s.sh_flags & elf::SHF_ALLOC) == 0)
        pl.out = add_unallocated_section(s, out_name);
      if (pl.out == 0 || free_list_of(pl.out) == nullptr) out_of_patch_space_in(out_name);
      pl.is_new = true;
      continue;
    }
    uint32_t k = found->second.back();
    found->second.pop_back();
    w->record_used[k] = true;
    uint64_t rec = w->info + 32 + uint64_t{section_record} * k;
    pl.record = k;
    pl.out = E::r32(p + rec + 4);
    pl.offset = R::addr(p + rec + 8);
    const bool unplaced = pl.offset == invalid_offset;
    // A section the base left out (collected, or folded) stays out.
    if (pl.out == 0 || pl.out >= shnum) continue;
    const Base_section& os = section(pl.out);
    // An incremental link places mergeable sections whole, each in its own
    // range; contents merged with other inputs' are found, never written.
    if ((s.sh_flags & elf::SHF_MERGE) != 0 && unplaced) {
      pl.kind = Placement::merged;
      continue;
    }
    if (unplaced || !section_type_updatable_in_place(os.type) ||
        pl.offset > os.hdr.sh_size || free_list_of(pl.out) == nullptr ||
        (os.type != elf::SHT_NOBITS && s.sh_type == elf::SHT_NOBITS) ||
        (os.type == elf::SHT_NOBITS && s.sh_type != elf::SHT_NOBITS))
      out_of_patch_space_in(section_name(pl.out));
    pl.address = os.hdr.sh_addr + pl.offset;
    if ((s.sh_addralign <= 1 || pl.address % s.sh_addralign == 0) &&
        pl.offset + s.sh_size <= os.hdr.sh_size &&
        free_list_of(pl.out)->remove(pl.offset, pl.offset + s.sh_size))
      pl.kind = Placement::placed;
    else
      pl.moves = true;
  }
}

// The changed object's unwind entries go where its old ones were in the
// base's .eh_frame (an incremental link keeps each input's entries
// together, its CIE first): the run of entries from the CIE of the first
// FDE that describes the object's old code to the last such FDE.  They
// are relocated like its other sections, so a function that moved keeps
// its entry; room left over is given to the last entry.
template <int size, bool big>
void In_place_update<size, big>::place_unwind_entries(Object_work* w, unsigned shndx) {
  const elf::Shdr& s = w->object.shdrs[shndx];
  if (s.sh_size == 0) return;
  unsigned eh = section_named(".eh_frame");
  if (eh == 0 || section(eh).type == elf::SHT_NOBITS) out_of_patch_space_in(".eh_frame");
  // The object's old code, from its records.
  const unsigned char* p = image_.data() + base_->inputs().offset;
  const unsigned shnum = static_cast<unsigned>(base_->sections().size());
  std::vector<std::pair<uint64_t, uint64_t>> code;
  for (uint32_t k = 0; k < w->section_count; ++k) {
    uint64_t rec = w->info + 32 + uint64_t{section_record} * k;
    unsigned out = E::r32(p + rec + 4);
    uint64_t off = R::addr(p + rec + 8), length = R::addr(p + rec + 8 + A);
    if (out == 0 || out >= shnum || (section(out).hdr.sh_flags & elf::SHF_EXECINSTR) == 0 ||
        off > section(out).hdr.sh_size)
      continue;
    code.emplace_back(section(out).hdr.sh_addr + off, section(out).hdr.sh_addr + off + length);
  }
  auto in_code = [&](uint64_t pc) {
    for (const auto& [start, end] : code)
      if (pc >= start && pc < end) return true;
    return false;
  };
  // The entries of the base's .eh_frame.
  const Base_section& os = section(eh);
  const unsigned char* bytes = image_.data() + os.offset;
  std::unordered_map<uint64_t, unsigned char> encoding;  // by CIE offset
  struct Entry {
    uint64_t start, end;
    uint64_t cie;   // the CIE of an FDE; the entry itself for a CIE
    bool ours;      // an FDE of the object's old code
  };
  std::vector<Entry> entries;
  for (uint64_t at = 0; at + 4 <= os.size;) {
    uint32_t len = E::r32(bytes + at);
    if (len == 0) {
      at += 4;
      continue;
    }
    if (len == 0xffffffffu || len < 4 || len > os.size - at - 4) break;
    const uint64_t end = at + 4 + len;
    const uint32_t id = E::r32(bytes + at + 4);
    const unsigned char* q = bytes + at + 8;
    const unsigned char* stop = bytes + end;
    if (id == 0) {
      // Version, augmentation, alignments, return register, then the
      // augmentation data: the FDE pointer encoding is all that is needed.
      unsigned char enc = 0;
      if (q < stop) {
        unsigned version = *q++;
        const unsigned char* aug = q;
        const void* nul = memchr(q, 0, stop - q);
        uint64_t skip = 0;
        int64_t ignored = 0;
        if (nul != nullptr) {
          q = static_cast<const unsigned char*>(nul) + 1;
          bool ok = dwarf::read_uleb128(&q, stop, &skip) && dwarf::read_sleb128(&q, stop, &ignored);
          if (ok && version == 1) ++q;
          else if (ok) ok = dwarf::read_uleb128(&q, stop, &skip);
          if (ok && *aug == 'z' && dwarf::read_uleb128(&q, stop, &skip)) {
            for (const unsigned char* c = aug + 1; *c != 0 && q < stop; ++c) {
              if (*c == 'R') { enc = *q; break; }
              if (*c == 'L') ++q;
              else if (*c == 'P') {
                unsigned char penc = *q++;
                q += (penc & 7) == 2 ? 2 : (penc & 7) == 3 ? 4 : (penc & 7) == 4 ? 8 : A;
              } else if (*c != 'S') break;
            }
          }
        }
      }
      encoding[at] = enc;
      entries.push_back({at, end, at, false});
    } else if (at + 4 >= id) {
      auto cie = encoding.find(at + 4 - id);
      unsigned char enc = cie != encoding.end() ? cie->second : 0;
      unsigned width = (enc & 7) == 2 ? 2 : (enc & 7) == 3 ? 4 : (enc & 7) == 4 ? 8 : A;
      if (cie != encoding.end() && static_cast<uint64_t>(stop - q) >= width) {
        uint64_t pc = width == 2 ? E::r16(q) : width == 4 ? E::r32(q) : E::r64(q);
        if ((enc & 0x08) != 0 && width == 4) pc = static_cast<uint64_t>(int64_t{static_cast<int32_t>(pc)});
        if ((enc & 0x70) == 0x10) pc += os.hdr.sh_addr + (q - bytes);
        entries.push_back({at, end, cie->first, in_code(pc)});
      }
    }
    at = end;
  }
  // The run must hold the object's entries only.
  uint64_t first = ~uint64_t{0}, last = 0;
  for (const Entry& e : entries)
    if (e.ours) {
      first = std::min(first, e.cie);
      last = e.end;
    }
  bool broken = false;
  for (const Entry& e : entries)
    if (e.start >= first && e.start < last && !e.ours && e.cie != e.start) broken = true;
  // A member new to the output has no old entries: its go after the last.
  if (!w->pulled && (first == ~uint64_t{0} || broken)) out_of_patch_space_in(".eh_frame");
  Placement& pl = w->placements[shndx];
  pl.kind = Placement::placed;
  pl.out = eh;
  pl.unrecorded = true;
  if (!w->pulled && last - first >= s.sh_size) {
    pl.offset = first;
    pl.slack = last - first - s.sh_size;
  } else {
    // Longer entries go after the last of the section, in the room a full
    // link left there (zeros, which end the entries for a reader), and the
    // old run becomes one CIE that no FDE uses.
    uint64_t end = 0;
    for (const Entry& e : entries) end = std::max(end, e.end);
    end = (end + 3) / 4 * 4;
    if (end < eh_frame_end_[eh]) end = eh_frame_end_[eh];
    bool zeros = true;
    for (uint64_t at = end; at < os.size && zeros; ++at) zeros = bytes[at] == 0;
    if (!zeros || end > os.size || os.size - end < s.sh_size ||
        (os.size - end - s.sh_size != 0 && os.size - end - s.sh_size < 4))
      out_of_patch_space_in(".eh_frame");
    pl.offset = end;
    eh_frame_end_[eh] = end + s.sh_size;
    if (w->pulled) {
      pl.address = os.hdr.sh_addr + pl.offset;
      return;
    }
    unsigned char* old = write_at(os.offset + first, last - first);
    memset(old, 0, last - first);
    E::w32(old, static_cast<uint32_t>(last - first - 4));
    // Version 1, no augmentation, code alignment 1, data alignment -8,
    // return address column 16; the rest DW_CFA_nop.
    static const unsigned char unused_cie[] = {1, 0, 1, 0x78, 16};
    memcpy(old + 8, unused_cie, sizeof unused_cie);
  }
  pl.address = os.hdr.sh_addr + pl.offset;
}

// The sections that did not fit their old place, and the new ones, in
// the free space of their output sections; a new section takes a record
// of the object that no section claimed any more.
template <int size, bool big>
void In_place_update<size, big>::place_moved_sections(Object_work* w) {
  Changed_object<size, big>& obj = w->object;
  for (unsigned j = 1; j < obj.shdrs.size(); ++j) {
    Placement& pl = w->placements[j];
    if (!pl.moves && !pl.is_new) continue;
    const elf::Shdr& s = obj.shdrs[j];
    const Base_section& os = section(pl.out);
    if ((os.type != elf::SHT_NOBITS && s.sh_type == elf::SHT_NOBITS) ||
        (os.type == elf::SHT_NOBITS && s.sh_type != elf::SHT_NOBITS))
      out_of_patch_space_in(section_name(pl.out));
    int64_t at = output_section_of(pl.out)->take_free_space(s.sh_size, s.sh_addralign);
    if (at < 0) out_of_patch_space_in(section_name(pl.out));
    if (pl.is_new) {
      // With no record to spare the object's block grows (update_records).
      auto spare = std::find(w->record_used.begin(), w->record_used.end(), false);
      if (spare == w->record_used.end()) spare = w->record_used.insert(spare, false);
      *spare = true;
      pl.record = static_cast<unsigned>(spare - w->record_used.begin());
    }
    pl.offset = static_cast<uint64_t>(at);
    pl.address = os.hdr.sh_addr + pl.offset;
    pl.kind = Placement::placed;
    if (parameters->debug(DEBUG_INCREMENTAL))
      link_debug("%s: %s placed at %s+%08lx", obj.name.c_str(),
                 std::string(obj.section_names[j]).c_str(), section_name(pl.out).c_str(),
                 static_cast<unsigned long>(pl.offset));
  }
}

// The file's free list holds what lies past the loaded segments and
// outside every section and the section header table: the sections the
// update does not place into keep their places in the file too.
template <int size, bool big>
void In_place_update<size, big>::settle_file_free_list() {
  const unsigned P = elf::Sizes<size>::phdr, S = elf::Sizes<size>::shdr;
  uint64_t floor = elf::Sizes<size>::ehdr;
  if (ehdr_.e_phoff <= image_.size() && (image_.size() - ehdr_.e_phoff) / P >= ehdr_.e_phnum) {
    floor = std::max<uint64_t>(floor, ehdr_.e_phoff + uint64_t{P} * ehdr_.e_phnum);
    for (unsigned k = 0; k < ehdr_.e_phnum; ++k) {
      elf::Phdr ph = R::phdr(image_.data() + ehdr_.e_phoff + uint64_t{k} * P);
      floor = std::max<uint64_t>(floor, ph.p_offset + ph.p_filesz);
    }
  } else {
    floor = image_.size();
  }
  file_floor_ = floor;
  Free_list* file = layout_->incremental_free_list();
  file->reserve(0, floor);
  const auto& secs = base_->sections();
  for (unsigned i = 1; i < secs.size(); ++i)
    if (secs[i].size != 0 && base_->output_section(i) == nullptr)
      file->reserve(secs[i].offset, secs[i].offset + secs[i].size);
  file->reserve(ehdr_.e_shoff, ehdr_.e_shoff + uint64_t{S} * secs.size());
}

// A place of `length` bytes for a section written anew (null: the
// section header table): a free range of the file past the loaded
// segments, else the end of the file, which grows.
template <int size, bool big>
uint64_t In_place_update<size, big>::file_place(uint64_t length, uint64_t align,
                                                const char* section) {
  const uint64_t to = layout_->take_incremental_file_space(length, align, file_floor_, section);
  if (to + length > image_.size()) image_.grow(to + length);
  return to;
}

// Section `i` written whole at a new place of `length` bytes (at least its
// size): its contents, then zeros; its header takes the place and size.
template <int size, bool big>
void In_place_update<size, big>::rewrite_section(unsigned i, uint64_t length) {
  const unsigned S = elf::Sizes<size>::shdr;
  Base_section& os = base_->sections()[i];
  if (length < os.size) report_internal_error(__FILE__, __LINE__, "rewrite_section");
  const uint64_t to = file_place(length, os.hdr.sh_addralign, section_name(i).c_str());
  unsigned char* view = write_at(to, length);
  memcpy(view, image_.data() + os.offset, os.size);
  memset(view + os.size, 0, length - os.size);
  layout_->incremental_free_list()->release(os.offset, os.offset + os.size);
  if (parameters->debug(DEBUG_INCREMENTAL))
    link_debug("%s moved from %08lx (%08lx bytes) to %08lx (%08lx bytes)",
               section_name(i).c_str(), static_cast<unsigned long>(os.offset),
               static_cast<unsigned long>(os.size), static_cast<unsigned long>(to),
               static_cast<unsigned long>(length));
  os.offset = to;
  os.size = length;
  os.hdr.sh_offset = to;
  os.hdr.sh_size = length;
  R::put_shdr(write_at(ehdr_.e_shoff + uint64_t{S} * i, S), os.hdr);
  base_->sections_moved();
}

// An unallocated output section the base lacks, for a changed object's
// section of that name: a header after the others (the header table
// written anew, one entry longer; the name at the end of the section-name
// table), empty until the section grows; or 0.
template <int size, bool big>
unsigned In_place_update<size, big>::add_unallocated_section(const elf::Shdr& input,
                                                            const std::string& name) {
  auto& secs = base_->sections();
  const unsigned S = elf::Sizes<size>::shdr;
  if (shstrtab_ == nullptr || secs.size() + 1 >= elf::SHN_LORESERVE || ehdr_.e_shnum == 0) return 0;
  const size_t symtab_at = symtab_ - secs.data(), strtab_at = strtab_ - secs.data(),
               shstrtab_at = shstrtab_ - secs.data();
  const uint64_t name_at = shstrtab_->size;
  rewrite_section(static_cast<unsigned>(shstrtab_at), name_at + name.size() + 1);
  memcpy(write_at(shstrtab_->offset + name_at, name.size()), name.data(), name.size());
  const unsigned index = static_cast<unsigned>(secs.size());
  Base_section added;
  added.hdr.sh_name = static_cast<uint32_t>(name_at);
  added.hdr.sh_type = input.sh_type;
  added.hdr.sh_flags = input.sh_flags & (elf::SHF_MERGE | elf::SHF_STRINGS);
  added.hdr.sh_addralign = std::max<uint64_t>(input.sh_addralign, 1);
  added.hdr.sh_entsize = input.sh_entsize;
  added.type = input.sh_type;
  const uint64_t table = file_place(uint64_t{S} * (index + 1), A, nullptr);
  unsigned char* view = write_at(table, uint64_t{S} * (index + 1));
  memcpy(view, image_.data() + ehdr_.e_shoff, uint64_t{S} * index);
  R::put_shdr(view + uint64_t{S} * index, added.hdr);
  layout_->incremental_free_list()->release(ehdr_.e_shoff, ehdr_.e_shoff + uint64_t{S} * index);
  secs.push_back(added);
  symtab_ = &secs[symtab_at];
  strtab_ = &secs[strtab_at];
  shstrtab_ = &secs[shstrtab_at];
  ehdr_.e_shoff = table;
  ehdr_.e_shnum = static_cast<uint16_t>(index + 1);
  R::put_ehdr(write_at(0, elf::Sizes<size>::ehdr), ehdr_);
  auto os = std::make_unique<Output_section>(name.c_str(), added.hdr.sh_type, added.hdr.sh_flags);
  os->set_has_fixed_layout(0);
  os->free_list()->set_extend(true);
  added_sections_.push_back(std::move(os));
  if (parameters->debug(DEBUG_INCREMENTAL))
    link_debug("section %s added as [%u]", name.c_str(), index);
  return index;
}

// The unallocated sections that grew, each written whole at a new place
// of the file.  What refers to them, offsets within them, stays as it is.
template <int size, bool big>
void In_place_update<size, big>::move_grown_sections() {
  std::vector<unsigned> grown;
  for (unsigned out = 1; out < base_->sections().size(); ++out)
    if (Free_list* list = free_list_of(out);
        list != nullptr && unallocated(out) && list->length() > section(out).hdr.sh_size)
      grown.push_back(out);
  for (unsigned out : grown) rewrite_section(out, free_list_of(out)->length());
}

// What is left unused in an unallocated section once the changed objects'
// contents are in: at its end it is cut off; between contents of a
// section read unit by unit (debugging information) it is made one unit
// that says nothing, as zeros there would end or break the units for a
// reader.  Left as zeros: a place too short for such a unit, and the
// places of sections read by offset alone, where zeros do no harm.
template <int size, bool big>
void In_place_update<size, big>::tidy_unallocated_sections(const std::vector<Object_work>& work) {
  const unsigned S = elf::Sizes<size>::shdr;
  for (auto& [out, ranges] : kept_ranges_) {
    std::vector<std::pair<uint64_t, uint64_t>> in_use = ranges;
    for (const Object_work& w : work)
      for (unsigned j = 1; j < w.placements.size(); ++j) {
        const Placement& pl = w.placements[j];
        if (pl.kind == Placement::placed && pl.out == out)
          in_use.emplace_back(pl.offset, pl.offset + w.object.shdrs[j].sh_size + pl.slack);
      }
    std::sort(in_use.begin(), in_use.end());
    Base_section& os = base_->sections()[out];
    uint64_t end = 0;
    std::vector<std::pair<uint64_t, uint64_t>> holes;
    for (const auto& [start, stop] : in_use) {
      if (start > end) holes.emplace_back(end, start);
      end = std::max(end, stop);
    }
    if (end < os.hdr.sh_size) {
      os.hdr.sh_size = end;
      os.size = end;
      R::put_shdr(write_at(ehdr_.e_shoff + uint64_t{S} * out, S), os.hdr);
    }
    const std::string name = section_name(out);
    for (const auto& [start, stop] : holes) {
      const uint64_t length = stop - start;
      // The unit's header after its 32-bit length, and the least room it
      // takes.
      std::vector<unsigned char> header;
      uint64_t least = 0;
      auto half = [&](unsigned v) {
        header.insert(header.end(), 2, 0);
        E::w16(&header[header.size() - 2], static_cast<uint16_t>(v));
      };
      if (name == ".debug_info" || name == ".debug_types") {
        half(4);  // version 4, abbreviations at 0, the address size; no entries
        header.insert(header.end(), {0, 0, 0, 0, static_cast<unsigned char>(A)});
        least = 4 + header.size();
      } else if (name == ".debug_line") {
        // Version 4, a header that reaches the unit's end: no program.
        half(4);
        header.insert(header.end(), 4, 0);
        header.insert(header.end(), {1, 1, 1, 0xfb, 14, 1, 0, 0});
        least = 4 + header.size();
        if (length >= least) E::w32(&header[2], static_cast<uint32_t>(length - 10));
      } else if (name == ".debug_aranges") {
        half(2);
        header.insert(header.end(), {0, 0, 0, 0, static_cast<unsigned char>(A), 0});
        least = 2 * 2 * A + 2 * A;  // the header padded, one ending pair
      } else if (name == ".debug_str_offsets") {
        half(5);
        half(0);
        least = 8;
      } else if (name == ".debug_addr") {
        half(5);
        header.insert(header.end(), {static_cast<unsigned char>(A), 0});
        least = 8;
      } else if (name == ".debug_rnglists" || name == ".debug_loclists") {
        half(5);
        header.insert(header.end(), {static_cast<unsigned char>(A), 0, 0, 0, 0, 0});
        least = 12;
      } else {
        continue;
      }
      if (length < least) continue;
      unsigned char* view = write_at(os.offset + start, length);
      memset(view, 0, length);
      E::w32(view, static_cast<uint32_t>(length - 4));
      memcpy(view + 4, header.data(), header.size());
    }
  }
}

// A common of a changed object that outgrew its place in the base takes
// free space of that section; the symbol then moves.
template <int size, bool big>
void In_place_update<size, big>::place_commons(Object_work* w) {
  Changed_object<size, big>& obj = w->object;
  for (size_t i = obj.first_global; i < obj.syms.size(); ++i) {
    const elf::Sym& sym = obj.syms[i];
    if (sym.st_shndx != elf::SHN_COMMON) continue;
    auto found = globals_.find(obj.sym_names[i]);
    if (found == globals_.end())
      link_fatal_retry(_("out of patch space for symbol table; relink with --incremental-full"));
    elf::Sym out = base_sym(found->second);
    if (sym.st_size <= out.st_size) continue;
    unsigned shndx = out.st_shndx;
    Output_section* os = output_section_of(shndx);
    if (os == nullptr) out_of_patch_space_in(section_name(shndx));
    const elf::Shdr& h = section(shndx).hdr;
    int64_t at = os->take_free_space(sym.st_size, sym.st_value);
    if (at < 0) out_of_patch_space_in(section_name(shndx));
    uint64_t value = h.sh_addr + static_cast<uint64_t>(at);
    moved_[found->second] = {out.st_value, value};
    out.st_value = value;
    out.st_size = sym.st_size;
    put_base_sym(found->second, out);
  }
}

// The globals of the changed object: each definition takes its new value
// in the base's symbol table; a definition that comes or goes with the
// change needs a full link.
template <int size, bool big>
void In_place_update<size, big>::define_globals(Object_work* w) {
  Changed_object<size, big>& obj = w->object;
  const unsigned char* p = image_.data() + base_->inputs().offset;
  // What the object defined in the base.
  std::unordered_set<uint32_t> old_defs;
  uint64_t rec = w->info + 32 + uint64_t{section_record} * w->section_count;
  for (uint32_t k = 0; k < w->global_count; ++k, rec += 20) {
    uint32_t index = E::r32(p + rec), def = E::r32(p + rec + 4);
    if (index != no_index && def != 0 && def != no_index) old_defs.insert(index);
  }
  w->base_index.assign(obj.syms.size(), no_index);
  w->overridden.assign(obj.syms.size(), false);
  for (size_t i = obj.first_global; i < obj.syms.size(); ++i) {
    auto found = globals_.find(obj.sym_names[i]);
    if (found != globals_.end()) w->base_index[i] = found->second;
    const elf::Sym& sym = obj.syms[i];
    if (sym.st_shndx == elf::SHN_UNDEF || sym.st_shndx == elf::SHN_COMMON) continue;
    bool absolute = sym.st_shndx == elf::SHN_ABS;
    if (!absolute && w->placements[sym.st_shndx].kind != Placement::placed) {
      if ((obj.shdrs[sym.st_shndx].sh_flags & elf::SHF_GROUP) != 0) continue;
      out_of_patch_space_in(default_output_name(obj.section_names[sym.st_shndx]));
    }
    std::string name(obj.sym_names[i]);
    const bool weak = (sym.st_info >> 4) == elf::STB_WEAK;
    const unsigned visibility = sym.st_other & 3;
    // A hidden definition became local in the base: the places that use
    // it are not on record.
    if (found == globals_.end() && (visibility == elf::STV_HIDDEN || visibility == elf::STV_INTERNAL))
      link_fatal_retry(_("%s: '%s' cannot be updated in place; relink with --incremental-full"),
                       obj.name.c_str(), name.c_str());
    if (found == globals_.end())
      link_fatal_retry(_("out of patch space for symbol table; relink with --incremental-full"));
    uint32_t index = found->second;
    if (old_defs.erase(index) == 0 && index < new_globals_from_) {
      // A weak definition that another input's overrode stays overridden.
      if (weak && base_sym(index).st_shndx != elf::SHN_UNDEF) {
        w->overridden[i] = true;
        continue;
      }
      // A global the base has undefined may be defined here when no other
      // input refers to it (checked once all changed objects are known).
      if (base_sym(index).st_shndx != elf::SHN_UNDEF)
        link_fatal_retry(_("%s: '%s' is now defined here; relink with --incremental-full"),
                         obj.name.c_str(), name.c_str());
      defined_anew_.push_back({index, obj.name});
    }
    elf::Sym out = base_sym(index);
    uint64_t value = absolute ? sym.st_value : w->placements[sym.st_shndx].address + sym.st_value;
    if ((out.st_info & 0xf) == elf::STT_ZOV_IFUNC || (sym.st_info & 0xf) == elf::STT_ZOV_IFUNC ||
        (sym.st_info & 0xf) == elf::STT_TLS)
      link_fatal_retry(_("%s: '%s' cannot be updated in place; relink with --incremental-full"),
                       obj.name.c_str(), name.c_str());
    if (out.st_value != value) moved_[index] = {out.st_value, value};
    out.st_value = value;
    out.st_size = sym.st_size;
    if (!absolute) out.st_shndx = static_cast<uint16_t>(w->placements[sym.st_shndx].out);
    if (out.st_shndx == elf::SHN_UNDEF || absolute) out.st_info = sym.st_info;
    put_base_sym(index, out);
  }
  // A global no longer defined here becomes undefined when no other input
  // refers to it (checked once all changed objects are known).
  for (uint32_t index : old_defs) no_longer_defined_.push_back({index, obj.name});

  // The object's local symbols in the base keep their places; those of
  // the same name take their new values.
  const unsigned Y = elf::Sizes<size>::sym;
  uint64_t first = w->local_offset;
  if (w->local_count != 0 && first < symtab_->size && first % Y == 0 &&
      (symtab_->size - first) / Y >= w->local_count) {
    std::unordered_map<std::string_view, unsigned> locals;
    for (unsigned i = 1; i < obj.first_global; ++i) {
      unsigned type = obj.syms[i].st_info & 0xf;
      if (type != elf::STT_SECTION && type != elf::STT_FILE && !obj.sym_names[i].empty())
        locals.emplace(obj.sym_names[i], i);
    }
    for (uint32_t k = 0; k < w->local_count; ++k) {
      uint32_t index = static_cast<uint32_t>(first / Y) + k;
      elf::Sym out = base_sym(index);
      auto found = locals.find(symbol_name(out.st_name));
      if (found == locals.end()) continue;
      const elf::Sym& sym = obj.syms[found->second];
      if (sym.st_shndx == elf::SHN_UNDEF || sym.st_shndx >= elf::SHN_LORESERVE ||
          w->placements[sym.st_shndx].kind != Placement::placed)
        continue;
      out.st_value = w->placements[sym.st_shndx].address + sym.st_value;
      out.st_size = sym.st_size;
      put_base_sym(index, out);
    }
  }
}

// The piece of a merged input section that holds `offset`: a string with
// its NUL, or one constant.
template <int size, bool big>
std::string_view In_place_update<size, big>::piece_of(const Object_work& w, unsigned shndx,
                                                      uint64_t offset, uint64_t* start) const {
  const Changed_object<size, big>& obj = w.object;
  const elf::Shdr& s = obj.shdrs[shndx];
  const Placement& pl = w.placements[shndx];
  const unsigned char* in = obj.bytes.data() + s.sh_offset;
  if (offset >= s.sh_size) out_of_patch_space_in(section_name(pl.out));
  uint64_t end;
  if ((s.sh_flags & elf::SHF_STRINGS) != 0) {
    if (s.sh_entsize > 1) out_of_patch_space_in(section_name(pl.out));
    *start = offset;
    while (*start > 0 && in[*start - 1] != 0) --*start;
    end = offset;
    while (end < s.sh_size && in[end] != 0) ++end;
    if (end == s.sh_size) out_of_patch_space_in(section_name(pl.out));
    ++end;
  } else {
    uint64_t e = s.sh_entsize != 0 ? s.sh_entsize : 1;
    *start = offset - offset % e;
    end = std::min<uint64_t>(*start + e, s.sh_size);
  }
  return std::string_view(reinterpret_cast<const char*>(in + *start), end - *start);
}

// The input offset a relocation selects in a merged section: symbol +
// addend, or the symbol alone when the addend leaves the section (a
// PC-relative bias).
template <int size, bool big>
bool In_place_update<size, big>::merged_selection(const Object_work& w, const elf::Sym& sym,
                                                  int64_t addend, uint64_t* offset) {
  uint64_t selected = sym.st_value + static_cast<uint64_t>(addend);
  bool with_addend = selected < w.object.shdrs[sym.st_shndx].sh_size;
  *offset = with_addend ? selected : sym.st_value;
  return with_addend;
}

// Every piece the changed objects' relocations select in merged sections,
// then one pass over each merged output section that finds them, so that
// a large string section is read once and not searched per reference.
template <int size, bool big>
void In_place_update<size, big>::find_pieces(std::vector<Object_work>* work) {
  for (Object_work& w : *work) {
    const Changed_object<size, big>& obj = w.object;
    for (unsigned r = 1; r < obj.shdrs.size(); ++r) {
      const elf::Shdr& rs = obj.shdrs[r];
      if (rs.sh_type != elf::SHT_RELA || rs.sh_link != obj.symtab_shndx) continue;
      if (rs.sh_info == 0 || rs.sh_info >= obj.shdrs.size() ||
          w.placements[rs.sh_info].kind != Placement::placed)
        continue;
      const unsigned entsize = elf::Sizes<size>::rela;
      const unsigned char* rp = obj.bytes.data() + rs.sh_offset;
      for (uint64_t at = 0; at + entsize <= rs.sh_size; at += entsize) {
        elf::Rel rel = R::rel(rp + at, true);
        if (rel.r_sym == 0 || rel.r_sym >= obj.syms.size()) continue;
        const elf::Sym& sym = obj.syms[rel.r_sym];
        if (sym.st_shndx == elf::SHN_UNDEF || sym.st_shndx >= elf::SHN_LORESERVE ||
            w.placements[sym.st_shndx].kind != Placement::merged)
          continue;
        uint64_t offset = 0, start = 0;
        merged_selection(w, sym, rel.r_addend, &offset);
        pieces_[w.placements[sym.st_shndx].out].emplace(piece_of(w, sym.st_shndx, offset, &start),
                                                        ~uint64_t{0});
      }
    }
  }
  for (auto& [out, found] : pieces_) {
    const Base_section& os = section(out);
    const unsigned char* bytes = image_.data() + os.offset;
    for (uint64_t at = 0; at < os.size;) {
      const void* nul = memchr(bytes + at, 0, os.size - at);
      uint64_t stop = nul != nullptr ? static_cast<const unsigned char*>(nul) - bytes + 1 : os.size;
      auto hit = found.find(std::string_view(reinterpret_cast<const char*>(bytes + at), stop - at));
      if (hit != found.end() && hit->second == ~uint64_t{0}) hit->second = at;
      at = stop;
    }
  }
}

// The output address of the piece of a merged section holding `offset`,
// found by its contents in the output section the base merged it into.
template <int size, bool big>
uint64_t In_place_update<size, big>::merged_address(const Object_work& w, unsigned shndx,
                                                    uint64_t offset) {
  const Placement& pl = w.placements[shndx];
  const Base_section& os = section(pl.out);
  uint64_t start = 0;
  std::string_view piece = piece_of(w, shndx, offset, &start);
  auto& found = pieces_[pl.out];
  auto hit = found.find(piece);
  if (hit != found.end() && hit->second != ~uint64_t{0})
    return os.hdr.sh_addr + hit->second + (offset - start);
  // A string kept as the tail of a longer one, or a constant at an
  // address of its alignment.
  const elf::Shdr& s = w.object.shdrs[shndx];
  const unsigned char* out = image_.data() + os.offset;
  uint64_t align = (s.sh_flags & elf::SHF_STRINGS) != 0 ? 1 : std::max<uint64_t>(s.sh_addralign, 1);
  for (uint64_t at = 0; at + piece.size() <= os.size; ++at)
    if ((os.hdr.sh_addr + at) % align == 0 && memcmp(out + at, piece.data(), piece.size()) == 0) {
      found[piece] = at;
      return os.hdr.sh_addr + at + (offset - start);
    }
  out_of_patch_space_in(section_name(pl.out));
}

// In a position-independent program, the relative dynamic relocation of
// a word the update wrote takes its value; a word without one cannot be
// given to the loader.
template <int size, bool big>
void In_place_update<size, big>::set_relative(uint64_t address, uint64_t value) {
  if (!pie_) return;
  unsigned rela = section_named(".rela.dyn");
  const unsigned entsize = elf::Sizes<size>::rela;
  if (!relative_read_) {
    relative_read_ = true;
    if (rela != 0 && section(rela).type == elf::SHT_RELA)
      for (uint64_t k = 0; k + entsize <= section(rela).size; k += entsize) {
        elf::Rel r = R::rel(image_.data() + section(rela).offset + k, true);
        if (r.r_type == hooks_.relative_type() && r.r_sym == 0)
          relative_at_.emplace(r.r_offset, section(rela).offset + k);
      }
  }
  auto found = relative_at_.find(address);
  if (found == relative_at_.end())
    link_fatal_retry(_("out of patch space for section %s; relink with --incremental-full"),
                     ".rela.dyn");
  elf::Rel r = R::rel(image_.data() + found->second, true);
  r.r_addend = static_cast<int64_t>(value);
  R::put_rel(write_at(found->second, entsize), r, true);
}

// Whether an input other than the changed objects loads the symbol from
// its GOT word (with `not_got`: refers to it otherwise, calling its PLT
// entry or taking its address), by the relocations on record against it.
template <int size, bool big>
bool In_place_update<size, big>::uses_got_elsewhere(uint32_t index, bool not_got) const {
  constexpr unsigned got = 1u << static_cast<unsigned>(Incremental_reloc_use::got);
  constexpr unsigned none = 1u << static_cast<unsigned>(Incremental_reloc_use::none);
  return any_unchanged_record(index, [&](uint32_t e) {
    return (base_->record_uses(e, hooks_) & (not_got ? ~(got | none) : got)) != 0;
  });
}

// The .dynsym index of a global of the base by its name, or 0.
template <int size, bool big>
uint32_t In_place_update<size, big>::dynsym_of(uint32_t index) {
  const unsigned Y = elf::Sizes<size>::sym;
  const unsigned shnum = static_cast<unsigned>(base_->sections().size());
  if (!dynsym_read_) {
    dynsym_read_ = true;
    for (unsigned i = 1; i < shnum; ++i) {
      const Base_section& ds = section(i);
      if (ds.type != elf::SHT_DYNSYM || ds.link >= shnum) continue;
      const Base_section& dstr = section(ds.link);
      for (uint64_t k = 1; k < ds.size / Y; ++k) {
        elf::Sym d = R::sym(image_.data() + ds.offset + k * Y);
        dynsym_index_.emplace(bounded_string(image_.data() + dstr.offset, dstr.size, d.st_name),
                              static_cast<uint32_t>(k));
      }
      break;
    }
  }
  auto found = dynsym_index_.find(symbol_name(base_sym(index).st_name));
  return found != dynsym_index_.end() ? found->second : 0;
}

// The dynamic relocation of a section of the base at an address.
template <int size, bool big>
bool In_place_update<size, big>::find_dynamic_reloc(const char* name, uint64_t address,
                                                    uint64_t* at, elf::Rel* rel) {
  return base_->find_dynamic_reloc(section_named(name), address, at, rel);
}

// A GOT word for a global that had none: the word of a global that only
// the changed objects loaded from the GOT and that they no longer name.
// Its dynamic relocation now names the new owner, or goes when the new
// owner's value is known here.
template <int size, bool big>
bool In_place_update<size, big>::take_got_slot(uint32_t index, bool local, uint64_t value,
                                               Incremental_reloc_values* v) {
  uint32_t owner = no_index, slot = no_index;
  for (const auto& [o, s] : got_slot_)
    if (s < slot && changed_refs_.count(o) == 0 &&
        !uses_got_elsewhere(o)) {
      owner = o;
      slot = s;
    }
  if (owner == no_index) return false;
  const unsigned W = hooks_.got_word_size();
  const uint64_t address = got_address_ + uint64_t{slot} * W;
  uint64_t at = 0;
  elf::Rel rel{};
  const bool has_reloc = find_dynamic_reloc(".rela.dyn", address, &at, &rel);
  const unsigned entsize = elf::Sizes<size>::rela;
  if (local) {
    // The loader relocates the word of a position-independent program.
    if (pie_ && !has_reloc) return false;
    if (has_reloc) {
      rel.r_type = pie_ ? hooks_.relative_type() : hooks_.dynamic_types().none;
      rel.r_sym = 0;
      rel.r_addend = pie_ ? static_cast<int64_t>(value) : 0;
      R::put_rel(write_at(at, entsize), rel, true);
      if (pie_) relative_at_[address] = at;
    }
    R::put_addr(write_at(got_offset_ + uint64_t{slot} * W, A), value);
  } else {
    uint32_t dyn = dynsym_of(index);
    if (dyn == 0 || !has_reloc || rel.r_type != hooks_.dynamic_types().glob_dat) return false;
    rel.r_sym = dyn;
    R::put_rel(write_at(at, entsize), rel, true);
    R::put_addr(write_at(got_offset_ + uint64_t{slot} * W, A), 0);
  }
  got_slot_.erase(owner);
  got_slot_[index] = slot;
  E::w32(write_at(got_desc_at_ + 8 * uint64_t{slot}, 4), index);
  v->has_got_slot = true;
  v->got_slot = address;
  if (parameters->debug(DEBUG_INCREMENTAL))
    link_debug("GOT entry %u taken over from [%u] by [%u]", slot, owner, index);
  return true;
}

// A PLT entry for an imported function that had none: the entry of an
// import only the changed objects called and no longer name, whose
// address no other module takes; its jump slot now binds the new one.
template <int size, bool big>
bool In_place_update<size, big>::free_plt_entry(uint32_t* owner, uint32_t* entry) {
  const unsigned Y = elf::Sizes<size>::sym;
  *owner = *entry = no_index;
  for (const auto& [o, j] : plt_entry_) {
    // An entry that an unchanged input still calls stays its own.
    if (j >= *entry || changed_refs_.count(o) != 0 || base_sym(o).st_shndx != elf::SHN_UNDEF ||
        uses_got_elsewhere(o, true))
      continue;
    uint32_t d = dynsym_of(o);
    // An entry that stands for the function's address stays its own.
    unsigned dynsym = section_named(".dynsym");
    if (d == 0 || dynsym == 0 || uint64_t{d} >= section(dynsym).size / Y ||
        R::sym(image_.data() + section(dynsym).offset + uint64_t{d} * Y).st_value != 0)
      continue;
    *owner = o;
    *entry = j;
  }
  return *owner != no_index;
}

// A call to an import that has no PLT entry and cannot take one: the PLT
// is full, or it has a free entry but the import has no dynamic symbol
// for its jump slot to name, and .dynsym cannot grow in place.
template <int size, bool big>
void In_place_update<size, big>::no_plt_entry_for_import() {
  uint32_t owner = no_index, entry = no_index;
  if (free_plt_entry(&owner, &entry))
    link_fatal_retry(_("out of patch space for section %s; relink with --incremental-full"),
                     ".dynsym");
  link_fatal_retry(_("out of patch space (PLT); relink with --incremental-full"));
}

template <int size, bool big>
bool In_place_update<size, big>::take_plt_entry(uint32_t index, uint64_t* address) {
  uint32_t dyn = dynsym_of(index);
  unsigned got_plt = section_named(hooks_.jump_slot_section());
  if (dyn == 0 || got_plt == 0) return false;
  uint32_t owner = no_index, entry = no_index;
  if (!free_plt_entry(&owner, &entry)) return false;
  uint64_t at = 0;
  elf::Rel rel{};
  const uint64_t slot = section(got_plt).hdr.sh_addr + hooks_.jump_slot_offset(entry);
  if (!find_dynamic_reloc(".rela.plt", slot, &at, &rel) ||
      rel.r_type != hooks_.dynamic_types().jump_slot)
    return false;
  rel.r_sym = dyn;
  R::put_rel(write_at(at, elf::Sizes<size>::rela), rel, true);
  plt_entry_.erase(owner);
  plt_entry_[index] = entry;
  E::w32(write_at(plt_desc_at_ + 4 * uint64_t{entry}, 4), index);
  *address = plt_address_ + hooks_.plt_header_size() + uint64_t{entry} * hooks_.plt_entry_size();
  if (parameters->debug(DEBUG_INCREMENTAL))
    link_debug("PLT entry %u taken over from [%u] by [%u]", entry, owner, index);
  return true;
}

// The old contents of the changed objects give way, before any of the
// new ones goes in (one object's section may take another's old place).
template <int size, bool big>
void In_place_update<size, big>::clear_old_ranges() {
  for (const auto& [out, ranges] : old_ranges_) {
    const Base_section& os = section(out);
    // Old unwind entries are rewritten where they are, or made one unused
    // CIE: never zeros, which would end the entries for a reader.
    if (os.type == elf::SHT_NOBITS || section_name(out) == ".eh_frame") continue;
    unsigned char fill =
        (os.hdr.sh_flags & elf::SHF_EXECINSTR) != 0 ? hooks_.code_fill_byte() : 0;
    for (const auto& [start, end] : ranges)
      memset(write_at(os.offset + start, end - start), fill, end - start);
  }
}

template <int size, bool big>
void In_place_update<size, big>::relocate(Object_work* w) {
  Changed_object<size, big>& obj = w->object;
  for (unsigned j = 1; j < obj.shdrs.size(); ++j) {
    const Placement& pl = w->placements[j];
    if (pl.kind != Placement::placed || section(pl.out).type == elf::SHT_NOBITS) continue;
    const Base_section& os = section(pl.out);
    const uint64_t length = obj.shdrs[j].sh_size;
    unsigned char* view = write_at(os.offset + pl.offset, length + pl.slack);
    memcpy(view, obj.bytes.data() + obj.shdrs[j].sh_offset, length);
    if (pl.slack != 0) {
      // The last entry takes the rest of the old place (as nops).
      memset(view + length, 0, pl.slack);
      uint64_t entry = 0;
      for (uint64_t at = 0; at + 4 <= length;) {
        uint32_t len = E::r32(view + at);
        if (len == 0 || len == 0xffffffffu || len > length - at - 4) break;
        entry = at;
        at += 4 + uint64_t{len};
      }
      if (E::r32(view + entry) == 0) obj.damaged(_("unwind entries that end early"));
      E::w32(view + entry, static_cast<uint32_t>(E::r32(view + entry) + pl.slack));
    }
  }
  for (unsigned r = 1; r < obj.shdrs.size(); ++r) {
    const elf::Shdr& rs = obj.shdrs[r];
    if (rs.sh_type != elf::SHT_RELA && rs.sh_type != elf::SHT_REL) continue;
    unsigned target = rs.sh_info;
    if (target == 0 || target >= obj.shdrs.size()) continue;
    const Placement& tp = w->placements[target];
    if (tp.kind != Placement::placed) continue;
    const Base_section& os = section(tp.out);
    if (os.type == elf::SHT_NOBITS) continue;
    if (rs.sh_type == elf::SHT_REL || rs.sh_link != obj.symtab_shndx)
      link_fatal_retry(_("%s: relocations of %s cannot be patched in place; relink with "
                         "--incremental-full"),
                       obj.name.c_str(), std::string(obj.section_names[target]).c_str());
    unsigned char* view = image_.data() + os.offset + tp.offset;
    uint64_t view_size = obj.shdrs[target].sh_size;
    const unsigned entsize = elf::Sizes<size>::rela;
    const unsigned char* rp = obj.bytes.data() + rs.sh_offset;
    for (uint64_t at = 0; at + entsize <= rs.sh_size; at += entsize) {
      elf::Rel rel = R::rel(rp + at, true);
      if (rel.r_sym >= obj.syms.size() && rel.r_sym != 0)
        obj.damaged(_("relocation symbol index past the symbol table"));
      Incremental_reloc_use use = hooks_.reloc_use(rel.r_type);
      if (use == Incremental_reloc_use::none) continue;
      std::string sym_name = rel.r_sym != 0 ? std::string(obj.sym_names[rel.r_sym]) : "";
      if (use == Incremental_reloc_use::unsupported)
        link_fatal_retry(_("%s: relocation %u against '%s' cannot be patched in place; relink "
                           "with --incremental-full"),
                         obj.name.c_str(), rel.r_type, sym_name.c_str());
      Incremental_reloc_values v;
      v.A = rel.r_addend;
      v.P = tp.address + rel.r_offset;
      v.got_base = got_base_;
      const elf::Sym sym = rel.r_sym != 0 ? obj.syms[rel.r_sym] : elf::Sym{};
      const bool local = rel.r_sym < obj.first_global;
      uint32_t index = rel.r_sym != 0 && !local ? w->base_index[rel.r_sym] : no_index;
      const bool defined_here = rel.r_sym != 0 && !w->overridden[rel.r_sym] &&
                                sym.st_shndx != elf::SHN_UNDEF &&
                                sym.st_shndx != elf::SHN_COMMON &&
                                (sym.st_shndx == elf::SHN_ABS ||
                                 w->placements[sym.st_shndx].kind != Placement::none);
      if (rel.r_sym == 0) {
        v.local_definition = true;
      } else if (defined_here && (local || index == no_index ||
                                  w->placements[sym.st_shndx].kind == Placement::placed)) {
        v.local_definition = true;
        if (sym.st_shndx == elf::SHN_ABS) {
          v.S = sym.st_value;
        } else if (w->placements[sym.st_shndx].kind == Placement::merged) {
          uint64_t selected = 0;
          bool with_addend = merged_selection(*w, sym, rel.r_addend, &selected);
          v.S = merged_address(*w, sym.st_shndx, selected) -
                (with_addend ? static_cast<uint64_t>(rel.r_addend) : 0);
        } else {
          v.S = w->placements[sym.st_shndx].address + sym.st_value;
        }
      } else if (local) {
        // A local of a section the base has no place for.
        out_of_patch_space_in(default_output_name(obj.section_names[sym.st_shndx]));
      } else if (index != no_index) {
        elf::Sym out = base_sym(index);
        bool weak = (sym.st_info >> 4) == elf::STB_WEAK;
        auto plt = plt_entry_.find(index);
        auto got = got_slot_.find(index);
        if (got != got_slot_.end()) {
          v.has_got_slot = true;
          v.got_slot = got_address_ + uint64_t{got->second} * hooks_.got_word_size();
        }
        if ((out.st_info & 0xf) == elf::STT_ZOV_IFUNC || (out.st_info & 0xf) == elf::STT_TLS)
          link_fatal_retry(_("%s: relocation %u against '%s' cannot be patched in place; "
                             "relink with --incremental-full"),
                           obj.name.c_str(), rel.r_type, sym_name.c_str());
        if (out.st_shndx != elf::SHN_UNDEF) {
          v.local_definition = true;
          v.S = out.st_value;
        } else if (plt != plt_entry_.end() && use != Incremental_reloc_use::got) {
          v.S = plt_address_ + hooks_.plt_header_size() +
                uint64_t{plt->second} * hooks_.plt_entry_size();
        } else if (use == Incremental_reloc_use::call && take_plt_entry(index, &v.S)) {
        } else if (use == Incremental_reloc_use::call && !weak) {
          no_plt_entry_for_import();
        } else if (use == Incremental_reloc_use::direct && !weak) {
          link_fatal_retry(_("out of patch space for section %s; relink with --incremental-full"),
                           ".rela.dyn");
        }
      } else if ((sym.st_info >> 4) != elf::STB_WEAK) {
        // A symbol the base does not know: a new import.
        if (use == Incremental_reloc_use::call) no_plt_entry_for_import();
        if (use == Incremental_reloc_use::got)
          link_fatal_retry(_("out of patch space (GOT); relink with --incremental-full"));
        link_fatal_retry(_("out of patch space for symbol table; relink with --incremental-full"));
      }
      // A global defined here keeps the GOT word it has.
      if (index != no_index && !v.has_got_slot)
        if (auto got = got_slot_.find(index); got != got_slot_.end()) {
          v.has_got_slot = true;
          v.got_slot = got_address_ + uint64_t{got->second} * hooks_.got_word_size();
        }
      if (rel.r_offset > view_size) obj.damaged(_("relocation past its section's end"));
      Incremental_patch_status status = hooks_.apply(rel.r_type, view, view_size, rel.r_offset, v);
      if (status == Incremental_patch_status::needs_got && index != no_index &&
          take_got_slot(index, v.local_definition, v.S, &v))
        status = hooks_.apply(rel.r_type, view, view_size, rel.r_offset, v);
      if (status == Incremental_patch_status::needs_got)
        link_fatal_retry(_("out of patch space (GOT); relink with --incremental-full"));
      if (status == Incremental_patch_status::unsupported)
        link_fatal_retry(_("%s: relocation %u against '%s' cannot be patched in place; relink "
                           "with --incremental-full"),
                         obj.name.c_str(), rel.r_type, sym_name.c_str());
      if (status == Incremental_patch_status::overflow)
        link_error(_("%s: relocation overflow: reference to '%s'"), obj.name.c_str(),
                   sym_name.c_str());
      if (pie_ && hooks_.writes_address(rel.r_type) && !unallocated(tp.out)) {
        if (rel.r_type != hooks_.absolute_word_type() || !v.local_definition)
          link_fatal_retry(_("%s: relocation %u against '%s' cannot be patched in place; relink "
                             "with --incremental-full"),
                           obj.name.c_str(), rel.r_type, sym_name.c_str());
        set_relative(v.P, v.S + static_cast<uint64_t>(v.A));
      }
      if (index != no_index && index >= first_global_)
        w->relocs.push_back({index, rel.r_type, tp.out, tp.offset + rel.r_offset, rel.r_addend});
    }
  }
}

// A global that comes or goes with a change: only when no input but the
// changed objects refers to it (on record) and it has no GOT word, PLT
// entry or dynamic symbol, as a full link would then have it only where
// the changed objects say.  One that goes is left undefined.
template <int size, bool big>
void In_place_update<size, big>::settle_definitions() {
  auto referred_elsewhere = [&](uint32_t index) {
    return any_unchanged_record(index, [](uint32_t) { return true; }) ||
           got_slot_.count(index) != 0 || plt_entry_.count(index) != 0 || dynsym_of(index) != 0;
  };
  auto name_of = [&](uint32_t index) {
    return std::string(symbol_name(base_sym(index).st_name));
  };
  for (const auto& [index, object] : defined_anew_)
    if (referred_elsewhere(index))
      link_fatal_retry(_("%s: '%s' is now defined here; relink with --incremental-full"),
                       object.c_str(), name_of(index).c_str());
  for (const auto& [index, object] : no_longer_defined_) {
    if (referred_elsewhere(index))
      link_fatal_retry(_("%s: '%s' is no longer defined here; relink with --incremental-full"),
                       object.c_str(), name_of(index).c_str());
    elf::Sym gone = base_sym(index);
    gone.st_value = 0;
    gone.st_size = 0;
    gone.st_shndx = elf::SHN_UNDEF;
    put_base_sym(index, gone);
  }
}

// Every place of the base that refers to a moved global, from the
// symbol's chain of relocation records; and its GOT word.
template <int size, bool big>
void In_place_update<size, big>::patch_moved_symbols() {
  const unsigned shnum = static_cast<unsigned>(base_->sections().size());
  for (const auto& [index, values] : moved_) {
    Incremental_reloc_values v;
    v.S = values.second;
    v.local_definition = true;
    v.got_base = got_base_;
    auto got = got_slot_.find(index);
    if (got != got_slot_.end()) {
      v.has_got_slot = true;
      v.got_slot = got_address_ + uint64_t{got->second} * hooks_.got_word_size();
      uint64_t at = uint64_t{got->second} * hooks_.got_word_size();
      if (at + A <= got_size_) R::put_addr(write_at(got_offset_ + at, A), v.S);
      if (pie_) set_relative(v.got_slot, v.S);
    }
    base_->for_each_global_reloc(index - first_global_, [&](const typename Base::Stored_reloc& r) {
      const unsigned out = r.shndx;
      v.A = r.addend;
      // A place in a section the base does not update is left alone.
      if (out == 0 || out >= shnum || !section_type_updatable_in_place(section(out).type) ||
          section(out).type == elf::SHT_NOBITS)
        return;
      const Base_section& os = section(out);
      if (r.offset >= os.size) report_internal_error(__FILE__, __LINE__, "address");
      v.P = os.hdr.sh_addr + r.offset;
      uint64_t from = r.offset >= 2 ? r.offset - 2 : 0;
      write_at(os.offset + from, std::min<uint64_t>(os.size - from, 10));
      unsigned char* view = image_.data() + os.offset;
      if (hooks_.apply(r.type, view, os.size, r.offset, v) == Incremental_patch_status::overflow)
        link_error(_("relocation overflow patching a reference to a moved symbol"));
      if (pie_ && hooks_.writes_address(r.type) && !unallocated(out))
        set_relative(v.P, v.S + static_cast<uint64_t>(v.A));
    });
  }
  // The dynamic symbol table of a program that exports them.
  if (moved_.empty()) return;
  for (unsigned i = 1; i < shnum; ++i) {
    const Base_section& ds = section(i);
    if (ds.type != elf::SHT_DYNSYM || ds.link >= shnum) continue;
    const Base_section& dstr = section(ds.link);
    std::unordered_map<std::string_view, uint64_t> moved_names;
    for (const auto& [index, values] : moved_)
      moved_names.emplace(symbol_name(base_sym(index).st_name), values.second);
    const unsigned Y = elf::Sizes<size>::sym;
    for (uint64_t k = 1; k < ds.size / Y; ++k) {
      elf::Sym d = R::sym(image_.data() + ds.offset + k * Y);
      if (d.st_shndx == elf::SHN_UNDEF) continue;
      auto found = moved_names.find(
          bounded_string(image_.data() + dstr.offset, dstr.size, d.st_name));
      if (found == moved_names.end()) continue;
      d.st_value = found->second;
      R::put_sym(write_at(ds.offset + k * Y, Y), d);
    }
  }
}

// The object's global records leave their symbols' chains; with the
// place and count of the relocation records they had.
template <int size, bool big>
void In_place_update<size, big>::leave_chains(const Object_work& w, uint64_t* old_first,
                                              uint64_t* old_count) {
  const uint64_t first_record = w.info + 32 + uint64_t{section_record} * w.section_count;
  const uint64_t inputs_size = base_->inputs().size;
  for (uint32_t k = 0; k < w.global_count; ++k) {
    uint64_t rec = first_record + 20 * uint64_t{k};
    uint32_t index = word(rec), count = word(rec + 12);
    if (count == 0) continue;
    if (old_first != nullptr) *old_first = std::min<uint64_t>(*old_first, word(rec + 16));
    if (old_count != nullptr) *old_count += count;
    if (index < first_global_ || index >= sym_count_)
      report_internal_error(__FILE__, __LINE__, "do_patch_changed_symbol_relocs");
    uint32_t next = word(rec + 8);
    if (chain_head(index) == rec) {
      put_chain_head(index, next);
    } else {
      uint64_t steps = inputs_size / 20 + 1;
      for (uint32_t e = chain_head(index); e != 0; e = word(e + 8), --steps) {
        if (steps == 0 || e > inputs_size || inputs_size - e < 20)
          report_internal_error(__FILE__, __LINE__, "do_patch_changed_symbol_relocs");
        if (word(e + 8) == rec) {
          put_word(e + 8, next);
          break;
        }
      }
    }
    // A record left is no longer in a chain.
    put_word(rec + 12, 0);
  }
}

// The object's part of the incremental information, as a full link of
// the new object would have written it.
template <int size, bool big>
void In_place_update<size, big>::update_records(Object_work* w) {
  record_mtime(w->input, w->object.name.c_str());
  const Changed_object<size, big>& obj = w->object;
  // The new records: one per global of the object.
  std::vector<std::vector<const Global_reloc*>> by_symbol(obj.syms.size());
  std::unordered_map<uint32_t, size_t> symbol_of_index;
  for (size_t i = obj.first_global; i < obj.syms.size(); ++i)
    if (w->base_index[i] != no_index) symbol_of_index.emplace(w->base_index[i], i);
  for (const Global_reloc& r : w->relocs) {
    auto found = symbol_of_index.find(r.index);
    if (found != symbol_of_index.end()) by_symbol[found->second].push_back(&r);
  }
  std::vector<size_t> kept;
  for (size_t i = obj.first_global; i < obj.syms.size(); ++i) kept.push_back(i);
  // An object with more sections or globals to record than its block has
  // room for gets a larger block at the end of the section, its old one
  // left out of the chains and unused.
  if (kept.size() > w->global_count || w->record_used.size() > w->section_count) {
    leave_chains(*w);
    const uint64_t old_info = w->info;
    const uint32_t comdats = word(old_info + 24);
    const uint32_t sections = static_cast<uint32_t>(w->record_used.size());
    const uint32_t globals = static_cast<uint32_t>(std::max<size_t>(kept.size(), w->global_count));
    if (parameters->debug(DEBUG_INCREMENTAL))
      link_debug("%s: a block of %u sections and %u globals", obj.name.c_str(), sections, globals);
    const uint64_t at = (base_->inputs().size + 7) / 8 * 8;
    const uint64_t length = (32 + uint64_t{section_record} * sections + 20 * uint64_t{globals} +
                             4 * uint64_t{comdats} + 7) / 8 * 8;
    rewrite_section(base_->inputs_index(), at + length);
    unsigned char* q = write_at(inputs_at(old_info), 0);
    unsigned char* b = write_at(inputs_at(at), length);
    memcpy(b, q, 32 + uint64_t{section_record} * w->section_count);
    memcpy(b + 32 + uint64_t{section_record} * sections + 20 * uint64_t{globals},
           q + 32 + uint64_t{section_record} * w->section_count + 20 * uint64_t{w->global_count},
           4 * uint64_t{comdats});
    E::w32(b, sections);
    E::w32(b + 4, globals);
    put_word(base_->entry_offset(w->input) + 4, static_cast<uint32_t>(at));
    w->info = at;
    w->section_count = sections;
    w->global_count = globals;
  }
  for (unsigned j = 1; j < w->placements.size(); ++j) {
    const Placement& pl = w->placements[j];
    if (pl.kind != Placement::placed || pl.unrecorded) continue;
    uint64_t rec = w->info + 32 + uint64_t{section_record} * pl.record;
    if (pl.is_new) {
      put_word(rec, base_->string_offset(obj.section_names[j]));
      put_word(rec + 4, pl.out);
    }
    R::put_addr(write_at(inputs_at(rec + 8), A), pl.offset);
    R::put_addr(write_at(inputs_at(rec + 8 + A), A), obj.shdrs[j].sh_size);
  }
  // A record no section of the object claims any more keeps no range and
  // no name: a section the object gains later may take it.
  for (uint32_t k = 0; k < w->section_count; ++k) {
    if (w->record_used[k]) continue;
    uint64_t rec = w->info + 32 + uint64_t{section_record} * k;
    put_word(rec, 0);
    put_word(rec + 4, 0);
    R::put_addr(write_at(inputs_at(rec + 8), A), 0);
    R::put_addr(write_at(inputs_at(rec + 8 + A), A), 0);
  }

  // The old global records leave their symbols' chains.
  uint64_t old_first = ~uint64_t{0}, old_count = 0;
  leave_chains(*w, &old_first, &old_count);
  const uint64_t first_record = w->info + 32 + uint64_t{section_record} * w->section_count;
  uint64_t total = w->relocs.size();
  uint64_t first = old_first;
  if (total > old_count) {
    // The records go after the last ones in use; the section grows when
    // they do not fit.
    if ((base_->relocs().size - relocs_used_end_) / reloc_record < total)
      rewrite_section(base_->relocs_index(), relocs_used_end_ + total * reloc_record);
    first = relocs_used_end_;
    relocs_used_end_ += total * reloc_record;
  }
  const Base_section& relocs = base_->relocs();
  for (uint32_t k = 0; k < w->global_count; ++k) {
    uint64_t rec = first_record + 20 * uint64_t{k};
    uint32_t fields[5] = {no_index, 0, 0, 0, 0};
    if (k < kept.size()) {
      size_t i = kept[k];
      const elf::Sym& sym = obj.syms[i];
      fields[0] = w->base_index[i];
      if (sym.st_shndx == elf::SHN_ABS)
        fields[1] = 1;
      else if (sym.st_shndx != elf::SHN_UNDEF && sym.st_shndx < elf::SHN_LORESERVE &&
               w->placements[sym.st_shndx].kind == Placement::placed)
        fields[1] = w->placements[sym.st_shndx].record + 1;
      if (fields[0] != no_index && !by_symbol[i].empty()) {
        fields[2] = chain_head(fields[0]);
        fields[3] = static_cast<uint32_t>(by_symbol[i].size());
        fields[4] = static_cast<uint32_t>(first);
        unsigned char* rp = write_at(relocs.offset + first, fields[3] * uint64_t{reloc_record});
        for (const Global_reloc* r : by_symbol[i]) {
          E::w32(rp, r->type);
          E::w32(rp + 4, r->out);
          R::put_addr(rp + 8, r->offset);
          R::put_addr(rp + 8 + A, static_cast<uint64_t>(r->addend));
          rp += reloc_record;
        }
        first += fields[3] * uint64_t{reloc_record};
        put_chain_head(fields[0], static_cast<uint32_t>(rec));
      }
    }
    for (unsigned f = 0; f < 5; ++f) put_word(rec + 4 * f, fields[f]);
  }
}

template <int size, bool big>
void In_place_update<size, big>::write_output(const char* output_name, bool output_is_base) {
  // The base itself, written back where the update changed it; or
  // another output, the link's output file, a copy of the updated image,
  // which takes the output's name only once it is whole.
  Output_image_file out(output_name);
  out.open_over_base(&image_, output_is_base, image_.size());
  for (const auto& [offset, length] : dirty_) out.note_written(offset, length);
  out.finish_and_close();
}

// The input's entry takes the file's present time stamp.
template <int size, bool big>
void In_place_update<size, big>::record_mtime(unsigned input, const char* name) {
  const uint64_t entry = base_->entry_offset(input);
  int64_t sec = 0, nsec = 0;
  if (name == nullptr || !path_mtime(name, &sec, &nsec)) return;
  E::w64(write_at(inputs_at(entry + 8), 8), static_cast<uint64_t>(sec));
  put_word(entry + 16, static_cast<uint32_t>(nsec));
}

// A changed shared library, read again: the output needs nothing new from
// it when it keeps its soname, still defines every symbol the output took
// from it (a copied one at the same size) and still defines every version
// the output asks of it.
template <int size, bool big>
bool In_place_update<size, big>::library_still_fits(unsigned input) {
  const char* name = base_->input_name(input);
  auto differs = [&](const char* what) {
    if (parameters->debug(DEBUG_INCREMENTAL)) link_debug("%s: %s", name, what);
    return false;
  };
  std::vector<unsigned char> bytes;
  if (name == nullptr || !read_whole_file(name, &bytes)) return differs("cannot be read");
  const unsigned H = elf::Sizes<size>::ehdr, S = elf::Sizes<size>::shdr;
  if (bytes.size() < H || !elf::is_elf_magic(bytes.data(), bytes.size()) ||
      bytes[elf::EI_CLASS] != (size == 32 ? 1 : 2) || bytes[elf::EI_DATA] != (big ? 2 : 1))
    return differs("not a shared library of the output's kind");
  elf::Ehdr h = R::ehdr(bytes.data());
  if (h.e_type != elf::ET_DYN || h.e_machine != ehdr_.e_machine || h.e_shentsize != S ||
      h.e_shoff > bytes.size() || (bytes.size() - h.e_shoff) / S < h.e_shnum)
    return differs("not a shared library of the output's kind");
  std::vector<elf::Shdr> shdrs(h.e_shnum);
  for (unsigned i = 0; i < h.e_shnum; ++i) {
    shdrs[i] = R::shdr(bytes.data() + h.e_shoff + uint64_t{i} * S);
    if (shdrs[i].sh_type != elf::SHT_NOBITS &&
        (shdrs[i].sh_offset > bytes.size() || shdrs[i].sh_size > bytes.size() - shdrs[i].sh_offset))
      return differs("section contents past the end of the file");
  }
  auto contents = [&](uint32_t type) -> const elf::Shdr* {
    for (unsigned i = 1; i < shdrs.size(); ++i)
      if (shdrs[i].sh_type == type && shdrs[i].sh_link < shdrs.size()) return &shdrs[i];
    return nullptr;
  };
  const elf::Shdr* dynsym = contents(elf::SHT_DYNSYM);
  if (dynsym == nullptr) return differs("no dynamic symbols");
  const elf::Shdr& dynstr = shdrs[dynsym->sh_link];
  auto str = [&](uint64_t offset) {
    return bounded_string(bytes.data() + dynstr.sh_offset, dynstr.sh_size, offset);
  };
  // The soname.
  std::string_view soname;
  if (const elf::Shdr* dynamic = contents(elf::SHT_DYNAMIC)) {
    const unsigned D = 2 * A;
    for (uint64_t at = 0; at + D <= dynamic->sh_size; at += D) {
      uint64_t tag = R::addr(bytes.data() + dynamic->sh_offset + at);
      if (tag == elf::DT_NULL) break;
      if (tag == elf::DT_SONAME) soname = str(R::addr(bytes.data() + dynamic->sh_offset + at + A));
    }
  }
  const uint64_t info = base_->info_offset(input);
  if (info > base_->inputs().size || base_->inputs().size - info < 8)
    report_internal_error(__FILE__, __LINE__, "get_soname");
  const char* recorded = base_->string_at(word(info));
  if (!soname.empty() && (recorded == nullptr || soname != recorded))
    return differs("another soname");
  // Its definitions.
  const unsigned Y = elf::Sizes<size>::sym;
  std::unordered_map<std::string_view, elf::Sym> defined;
  for (uint64_t k = 1; k < dynsym->sh_size / Y; ++k) {
    elf::Sym d = R::sym(bytes.data() + dynsym->sh_offset + k * Y);
    if (d.st_shndx != elf::SHN_UNDEF) defined.emplace(str(d.st_name), d);
  }
  uint64_t count = word(info + 4);
  if ((base_->inputs().size - info - 8) / 4 < count)
    report_internal_error(__FILE__, __LINE__, "get_global_symbol_count");
  for (uint64_t k = 0; k < count; ++k) {
    uint32_t w = word(info + 8 + 4 * k);
    if ((w & 0x80000000u) == 0) continue;
    uint32_t index = w & 0x3fffffffu;
    if (index >= sym_count_) report_internal_error(__FILE__, __LINE__, "get_output_symbol_index");
    elf::Sym mine = base_sym(index);
    unsigned visibility = mine.st_other & 3;
    if (visibility == elf::STV_HIDDEN || visibility == elf::STV_INTERNAL) continue;
    auto found = defined.find(symbol_name(mine.st_name));
    if (found == defined.end()) return differs("a symbol the output takes from it is gone");
    if ((w & 0xc0000000u) == 0xc0000000u && found->second.st_size != mine.st_size)
      return differs("a copied symbol changed size");
  }
  // The versions the output needs of it.
  std::unordered_set<std::string_view> versions;
  if (const elf::Shdr* verdef = contents(elf::SHT_ZOV_verdef)) {
    const unsigned char* v = bytes.data() + verdef->sh_offset;
    for (uint64_t at = 0, n = 0; at + 20 <= verdef->sh_size && n < verdef->sh_size; ++n) {
      uint32_t aux = E::r32(v + at + 12), next = E::r32(v + at + 16);
      if (at + aux + 8 <= verdef->sh_size) versions.insert(str(E::r32(v + at + aux)));
      if (next == 0) break;
      at += next;
    }
  }
  const unsigned shnum = static_cast<unsigned>(base_->sections().size());
  for (unsigned i = 1; i < shnum; ++i) {
    const Base_section& vn = section(i);
    if (vn.type != elf::SHT_ZOV_verneed || vn.link >= shnum) continue;
    const Base_section& vstr = section(vn.link);
    auto base_str = [&](uint64_t offset) {
      return bounded_string(image_.data() + vstr.offset, vstr.size, offset);
    };
    const unsigned char* v = image_.data() + vn.offset;
    for (uint64_t at = 0, n = 0; at + 16 <= vn.size && n < vn.size; ++n) {
      uint16_t cnt = E::r16(v + at + 2);
      uint32_t file = E::r32(v + at + 4), aux = E::r32(v + at + 8), next = E::r32(v + at + 12);
      std::string_view needed = base_str(file);
      if (!soname.empty() && needed == soname) {
        for (uint64_t a = at + aux, m = 0; m < cnt && a + 16 <= vn.size; ++m) {
          if (versions.count(base_str(E::r32(v + a + 8))) == 0)
            return differs("a version the output needs is gone");
          uint32_t anext = E::r32(v + a + 12);
          if (anext == 0) break;
          a += anext;
        }
      }
      if (next == 0) break;
      at += next;
    }
  }
  return true;
}

// The members a changed archive gave the base, read again from it by name;
// false when the archive cannot give them (one is gone, it cannot be read,
// it is thin or of another form).
template <int size, bool big>
bool In_place_update<size, big>::read_archive_members(
    unsigned input, std::vector<unsigned>* members,
    std::vector<std::vector<unsigned char>>* bytes) {
  const char* name = base_->input_name(input);
  std::vector<unsigned char> file;
  Archive_listing listing;
  if (name == nullptr || !read_whole_file(name, &file) || !listing.read(file)) return false;
  const auto& by_name = listing.by_name;
  // The archive's block: its member count, then each member's entry.
  const uint64_t info = base_->info_offset(input);
  if (info > base_->inputs().size || base_->inputs().size - info < 8)
    report_internal_error(__FILE__, __LINE__, "get_member_count");
  uint64_t count = word(info);
  if ((base_->inputs().size - info - 8) / 4 < count)
    report_internal_error(__FILE__, __LINE__, "get_member_count");
  const std::string prefix = std::string(name) + "(";
  for (uint64_t k = 0; k < count; ++k) {
    uint32_t entry = word(info + 8 + 4 * k);
    if (entry < incremental_header_size || (entry - incremental_header_size) % incremental_entry_size != 0 ||
        (entry - incremental_header_size) / incremental_entry_size >= base_->input_count())
      report_internal_error(__FILE__, __LINE__, "get_member_count");
    unsigned member = (entry - incremental_header_size) / incremental_entry_size;
    const char* member_name = base_->input_name(member);
    std::string_view full = member_name != nullptr ? member_name : "";
    if (full.size() <= prefix.size() || full.substr(0, prefix.size()) != prefix || full.back() != ')')
      return false;
    auto found = by_name.find(std::string(full.substr(prefix.size(), full.size() - prefix.size() - 1)));
    if (found == by_name.end()) return false;
    members->push_back(member);
    archive_of_.push_back(input);
    bytes->emplace_back(file.begin() + found->second.data,
                        file.begin() + found->second.data + found->second.length);
  }
  return true;
}

// The memory map of the updated output: its sections, the input
// sections on record in each with the globals they define, and the
// incremental information.
template <int size, bool big>
void In_place_update<size, big>::write_map(Map_file_writer* map) {
  struct Line {
    uint64_t offset, length;
    std::string name, file;
    std::vector<std::pair<uint64_t, std::string>> symbols;
  };
  const unsigned shnum = static_cast<unsigned>(base_->sections().size());
  std::vector<std::vector<Line>> by_section(shnum);
  for_each_object_block([&](const Object_work& w) {
    const char* file = base_->input_name(w.input);
    std::vector<std::pair<unsigned, size_t>> line_of(w.section_count, {0, 0});
    for (uint32_t k = 0; k < w.section_count; ++k) {
      uint64_t rec = w.info + 32 + uint64_t{section_record} * k;
      unsigned out = word(rec + 4);
      uint64_t off = R::addr(image_.data() + inputs_at(rec + 8));
      if (out == 0 || out >= shnum || off == invalid_offset) continue;
      const char* name = base_->string_at(word(rec));
      by_section[out].push_back({off, R::addr(image_.data() + inputs_at(rec + 8 + A)),
                                 name != nullptr ? name : "", file != nullptr ? file : "", {}});
      line_of[k] = {out, by_section[out].size()};
    }
    uint64_t rec = w.info + 32 + uint64_t{section_record} * w.section_count;
    for (uint32_t k = 0; k < w.global_count; ++k, rec += 20) {
      uint32_t index = word(rec), def = word(rec + 4);
      if (index < first_global_ || index >= sym_count_ || def == 0 || def > w.section_count ||
          line_of[def - 1].second == 0)
        continue;
      elf::Sym sym = base_sym(index);
      by_section[line_of[def - 1].first][line_of[def - 1].second - 1].symbols.emplace_back(
          sym.st_value, std::string(symbol_name(sym.st_name)));
    }
  });
  static const std::pair<uint32_t, const char*> labels[] = {
      {SHT_ZOV_INCREMENTAL_INPUTS, "** incremental_inputs"},
      {SHT_ZOV_INCREMENTAL_SYMTAB, "** incremental_symtab"},
      {SHT_ZOV_INCREMENTAL_RELOCS, "** incremental_relocs"},
      {SHT_ZOV_INCREMENTAL_GOT_PLT, "** incremental_got_plt"}};
  for (unsigned i = 1; i < shnum; ++i) {
    const elf::Shdr& h = section(i).hdr;
    const std::string name = section_name(i);
    map->write_section_line(name, h.sh_addr, h.sh_size);
    for (const auto& [type, label] : labels)
      if (h.sh_type == type) map->write_data_line(label, h.sh_addr, h.sh_size);
    if (name == ".zov_incremental_strtab") map->write_data_line("** string table", 0, h.sh_size);
    std::vector<Line>& lines = by_section[i];
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.offset < b.offset; });
    for (Line& line : lines) {
      map->write_input_section_line(line.name, h.sh_addr + line.offset, line.length, line.file);
      std::sort(line.symbols.begin(), line.symbols.end());
      for (const auto& [value, symbol] : line.symbols) map->write_symbol_line(value, symbol);
    }
  }
}

// Everything that sends the update back to a full link is decided here,
// before the base's layout is restored: the tables, the kind of output, the
// changed shared libraries and archives.
template <int size, bool big>
bool In_place_update<size, big>::decide() {
  std::vector<unsigned>& changed = changed_;
  std::vector<unsigned> changed_libraries;
  for (uint32_t i = 0; i < base_->input_count(); ++i) {
    unsigned type = base_->input_type(i);
    if (type == INCREMENTAL_INPUT_ARCHIVE_MEMBER || !base_->input_changed(i)) continue;
    const char* name = base_->input_name(i);
    if (name == nullptr) name = "";
    if (type == INCREMENTAL_INPUT_SHARED_LIBRARY) {
      changed_libraries.push_back(i);
      continue;
    }
    if (type == INCREMENTAL_INPUT_ARCHIVE) {
      changed_archives_.push_back(i);
      continue;
    }
    if (type == INCREMENTAL_INPUT_OBJECT) changed.push_back(i);
  }
  if (!read_tables()) return false;
  // A position-independent program updates where its loader-relocated
  // words have relative dynamic relocations to carry the new values; a
  // shared library is not updated in place.
  if (ehdr_.e_type != elf::ET_EXEC) {
    pie_ = ehdr_.e_type == elf::ET_DYN && hooks_.absolute_word_type() != 0 &&
           section_named(".interp") != 0;
    if (!pie_) {
      report_incremental_fallback(_("a shared library cannot be patched in place"));
      return false;
    }
  }
  for (unsigned i : changed_libraries)
    if (!library_still_fits(i)) {
      report_incremental_fallback(_("%s: shared library changed"), base_->input_name(i));
      return false;
    }
  // A changed archive's members are read again from it, each as a changed
  // object.
  for (unsigned a : changed_archives_)
    if (!read_archive_members(a, &members_, &member_bytes_)) {
      report_incremental_fallback(_("%s: archive changed"), base_->input_name(a));
      return false;
    }
  changed_libraries_ = std::move(changed_libraries);
  return true;
}

template <int size, bool big>
void In_place_update<size, big>::run(const char* output_name, bool output_is_base,
                                     Map_file_writer* map_writer) {
  const std::vector<unsigned>& changed = changed_;
  const std::vector<unsigned>& members = members_;
  std::vector<std::vector<unsigned char>>& member_bytes = member_bytes_;
  settle_file_free_list();
  std::vector<Object_work> work(changed.size() + members.size());
  for (size_t n = 0; n < work.size(); ++n) {
    Object_work& w = work[n];
    w.input = n < changed.size() ? changed[n] : members[n - changed.size()];
    read_block(&w);
    // A name the base lost reads as no file: the object cannot be read.
    const char* name = base_->input_name(w.input);
    w.object.name = name != nullptr ? name : "";
    if (n >= changed.size()) w.object.bytes = std::move(member_bytes[n - changed.size()]);
    w.object.load(ehdr_.e_machine);
  }
  find_globals(work);
  const bool pulled = pull_archive_members(&work);
  if (pulled) find_globals(work);
  add_new_globals(work);
  if (pulled) add_pulled_inputs(&work);
  check_archive_references(work);
  check_comdat_groups(&work);
  measure_rooms(&work);
  for (Object_work& w : work) place_sections(&w);
  for (Object_work& w : work) place_moved_sections(&w);
  move_grown_sections();
  for (Object_work& w : work)
    for (unsigned j = 1; j < w.placements.size(); ++j)
      if (w.placements[j].unrecorded) place_unwind_entries(&w, j);
  for (Object_work& w : work) place_commons(&w);
  for (Object_work& w : work) define_globals(&w);
  for (const Object_work& w : work) {
    for (uint32_t index : w.base_index)
      if (index != no_index) changed_refs_.insert(index);
    changed_blocks_.emplace_back(w.info, w.info + 32 + uint64_t{section_record} * w.section_count +
                                             20 * uint64_t{w.global_count});
  }
  settle_definitions();
  patch_moved_symbols();
  find_pieces(&work);
  clear_old_ranges();
  for (Object_work& w : work) relocate(&w);
  tidy_unallocated_sections(work);
  if (parameters->errors()->error_count() > 0) link_exit(1);
  for (Object_work& w : work) update_records(&w);
  for (unsigned i : changed_libraries_) record_mtime(i, base_->input_name(i));
  for (unsigned a : changed_archives_) record_mtime(a, base_->input_name(a));
  for (size_t n = 0; n < members.size(); ++n)
    record_mtime(members[n], base_->input_name(archive_of_[n]));
  write_output(output_name, output_is_base);
  if (map_writer != nullptr && map_writer->file() != nullptr) write_map(map_writer);
}

}  // namespace

template <int size, bool big>
bool update_base_in_place(Sized_incremental_binary<size, big>* base, Output_layout* layout,
                          const Incremental_update_hooks& hooks, const char* output_name,
                          bool output_is_base, Map_file_writer* map_writer) {
  In_place_update<size, big> update(base, layout, hooks);
  if (!update.decide()) return false;
  base->init_base_layout(layout);
  update.run(output_name, output_is_base, map_writer);
  return true;
}

template <int size, bool big>
bool incremental_update_allowed(Sized_incremental_binary<size, big>* base, Output_layout* layout,
                                const Incremental_update_hooks& hooks) {
  return In_place_update<size, big>(base, layout, hooks).decide();
}

template bool incremental_update_allowed<32, false>(Sized_incremental_binary<32, false>*,
                                                    Output_layout*, const Incremental_update_hooks&);
template bool incremental_update_allowed<32, true>(Sized_incremental_binary<32, true>*,
                                                   Output_layout*, const Incremental_update_hooks&);
template bool incremental_update_allowed<64, false>(Sized_incremental_binary<64, false>*,
                                                    Output_layout*, const Incremental_update_hooks&);
template bool incremental_update_allowed<64, true>(Sized_incremental_binary<64, true>*,
                                                   Output_layout*, const Incremental_update_hooks&);

template bool update_base_in_place<32, false>(Sized_incremental_binary<32, false>*, Output_layout*,
                                              const Incremental_update_hooks&, const char*, bool,
                                              Map_file_writer*);
template bool update_base_in_place<32, true>(Sized_incremental_binary<32, true>*, Output_layout*,
                                             const Incremental_update_hooks&, const char*, bool,
                                              Map_file_writer*);
template bool update_base_in_place<64, false>(Sized_incremental_binary<64, false>*, Output_layout*,
                                              const Incremental_update_hooks&, const char*, bool,
                                              Map_file_writer*);
template bool update_base_in_place<64, true>(Sized_incremental_binary<64, true>*, Output_layout*,
                                             const Incremental_update_hooks&, const char*, bool,
                                              Map_file_writer*);

}  // namespace vantor
