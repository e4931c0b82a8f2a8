// The base of an incremental update as the update reads it: the previous
// output's bytes, its section headers and its incremental sections, each
// count and offset checked against the file before it is believed.
#ifndef VANTOR_INCREMENTAL_BASE_H
#define VANTOR_INCREMENTAL_BASE_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ehframe.h"
#include "elf/elf.h"
#include "free_list.h"
#include "incremental.h"

namespace vantor {

struct Input_item;

// The whole of a file, or false.
bool read_whole_file(const char* name, std::vector<unsigned char>* bytes);

// The base's bytes: the file mapped privately, so that an update's changes
// stay in memory until it writes the places it changed.  The mapping sits
// at the start of a larger reserved range, so that the image can grow at
// its end without a copy.
class Base_image {
 public:
  Base_image() = default;
  ~Base_image();
  Base_image(const Base_image&) = delete;
  Base_image& operator=(const Base_image&) = delete;
  // False when the file cannot be read; an empty file maps as empty.
  bool map(const char* name);
  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }
  // Makes the image `length` bytes long, the new bytes zero; pointers into
  // it stay valid only while the reserved range holds the growth.
  void grow(size_t length);
  unsigned char& operator[](size_t i) { return data_[i]; }
  const unsigned char& operator[](size_t i) const { return data_[i]; }

 private:
  unsigned char* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
  size_t reserved_ = 0;  // bytes of address space from data_
  size_t usable_ = 0;    // bytes from data_ that may be written
  std::vector<unsigned char> copy_;  // a file that cannot be mapped, or outgrew the range
};

// A section's place in the base, inside the file.
struct Base_section {
  elf::Shdr hdr{};
  uint64_t offset = 0;
  uint64_t size = 0;  // 0 for SHT_NOBITS and for contents outside the file
  uint32_t type = 0;
  uint32_t link = 0;
};

class Output_section;
class Output_image_file;
class Global_symbol;
class Global_symbol_table;

// An update stops when the COMDAT groups an object read again keeps of
// its own are not those the base recorded for it.
void check_own_comdat_groups(const std::string& object, const std::vector<std::string_view>& own,
                             const std::vector<std::string_view>& recorded);

// A unit that says nothing, `length` bytes in all, for room left unused
// between the contents of an unallocated section that is read unit by unit
// from start to end (debugging information), where zeros would end or
// break the units for a reader: its length word and header, to be followed
// by zeros.  Empty for a section read by offset alone, where zeros do no
// harm, and for room too short for such a unit.
std::vector<unsigned char> empty_debug_unit(std::string_view section, uint64_t length,
                                            unsigned address_size, bool big);

// The base of an update as the update asks about it.
class Incremental_binary {
 public:
  virtual ~Incremental_binary() = default;

  // The base's bytes, which the update's output starts from.
  Base_image& base_image() { return do_base_image(); }
  // The symbol each global of the base's .symtab is in `symtab`, in its
  // order (null for one it has not).
  std::vector<Global_symbol*> base_globals(const Global_symbol_table* symtab) const {
    return do_base_globals(symtab);
  }

  // Whether the recorded inputs and command line allow an update; false
  // after the fallback message.
  bool check_inputs(const Incremental_input_log& log, const Input_list& inputs) {
    return do_check_inputs(log, inputs);
  }
  // After check_inputs: whether recorded input n must be read again.
  bool input_changed(unsigned n) const { return do_input_changed(n); }
  // Every section of the base that an update places into, restored in
  // the layout at its old place with a free list of its own.
  void init_base_layout(Output_layout* layout) { do_init_base_layout(layout); }
  // The places of unchanged input n (its input sections, or what copy
  // relocations took from a shared library) taken out of the free lists.
  void reserve_layout(unsigned n) { do_reserve_layout(n); }
  // Once every unchanged input is taken: what only reserve_layout used goes.
  void unchanged_inputs_taken() { do_unchanged_inputs_taken(); }
  // Before any input adds its symbols: room in the symbol table for the
  // base's globals and in the log for the base's input section names, so
  // that neither grows step by step to the size the base already tells.
  void reserve_tables(Global_symbol_table* symtab, Incremental_input_log* log) const {
    do_reserve_tables(symtab, log);
  }
  // Once every symbol is read: the base's GOT and PLT entries whose owners
  // the update still has go back to the target at their old places.
  void process_got_plt(Global_symbol_table* symtab, Output_layout* layout) {
    do_process_got_plt(symtab, layout);
  }
  // The copy relocations the unchanged shared libraries needed, made again.
  void replay_copy_relocs(Global_symbol_table* symtab) { do_replay_copy_relocs(symtab); }
  // Once the layout is final: every place the base recorded against a
  // global symbol that no unchanged input defines any more is relocated
  // again with the symbol's new value, and what the changed objects' old
  // unwind entries left free is made unused entries.
  // The places are written in the output image `of`, which starts from
  // the base's bytes.
  void patch_changed_symbol_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                   Output_image_file* of) {
    do_patch_changed_symbol_relocs(symtab, layout, of);
  }
  // What the base recorded of input n: its time stamp, and for an archive
  // the names of its map whose members the base link left out.
  std::pair<int64_t, int64_t> recorded_mtime(unsigned n) const { return do_recorded_mtime(n); }
  void recorded_unused_symbols(unsigned n, std::vector<std::string>* names) const {
    do_recorded_unused_symbols(n, names);
  }
  // Before the layout is final: an object of the log read again that
  // keeps COMDAT groups of its own other than those the base recorded for
  // it (none for an object the base did not have) stops the update.
  void check_comdat_groups(const Incremental_input_log& log) const { do_check_comdat_groups(log); }
  // A reference of `use` to a symbol nothing of the update defines: the
  // update knows only the symbols its base took from the unchanged shared
  // libraries, so the symbol may be a new import.
  [[noreturn]] void stop_for_new_import(Incremental_reloc_use use) const {
    vantor::stop_for_new_import(use, plt_entry_left_free_);
  }

 protected:
  // A PLT entry of the base that no symbol of the update owns any more
  // (after process_got_plt).
  bool plt_entry_left_free_ = false;

  virtual bool do_check_inputs(const Incremental_input_log& log, const Input_list& inputs) = 0;
  virtual bool do_input_changed(unsigned n) const = 0;
  virtual void do_init_base_layout(Output_layout* layout) = 0;
  virtual void do_reserve_layout(unsigned n) = 0;
  virtual void do_unchanged_inputs_taken() = 0;
  virtual void do_reserve_tables(Global_symbol_table* symtab, Incremental_input_log* log) const = 0;
  virtual void do_process_got_plt(Global_symbol_table* symtab, Output_layout* layout) = 0;
  virtual void do_replay_copy_relocs(Global_symbol_table* symtab) = 0;
  virtual void do_patch_changed_symbol_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                              Output_image_file* of) = 0;
  virtual std::pair<int64_t, int64_t> do_recorded_mtime(unsigned n) const = 0;
  virtual void do_recorded_unused_symbols(unsigned n, std::vector<std::string>* names) const = 0;
  virtual void do_check_comdat_groups(const Incremental_input_log& log) const = 0;
  virtual Base_image& do_base_image() = 0;
  virtual std::vector<Global_symbol*> do_base_globals(const Global_symbol_table* symtab) const = 0;
};

class Global_symbol;
class Incremental_library;
template <int size, bool big>
class Sized_relobj_incr;

// The base's incremental information, read through bounds checks.
template <int size, bool big>
class Sized_incremental_binary : public Incremental_binary {
 public:
  using E = elf::Endian<big>;
  using R = elf::Records<size, big>;

  explicit Sized_incremental_binary(Base_image& file) : file_(file) {}
  ~Sized_incremental_binary() override;

  // The header and section checks; false after the fallback message.
  bool setup();

  Base_image& file() { return file_; }
  const std::vector<Base_section>& sections() const { return sections_; }
  // For an update that writes a section anew elsewhere in the file; then
  // sections_moved() takes the incremental sections' and the symbol
  // table's new places, the string tables' usable lengths and the input
  // count.
  std::vector<Base_section>& sections() { return sections_; }
  void sections_moved();
  // The restored section of a section index below the base's section
  // count (no range check), or null.
  Output_section* output_section(unsigned shndx) const { return section_map_[shndx]; }
  size_t section_map_size() const { return section_map_.size(); }
  // The base's .symtab and its string table, in place in the image; a
  // name offset at or past `names_length` names no string.
  struct Symtab_view {
    const unsigned char* symbols;
    uint32_t symbol_count;
    const unsigned char* names;
    uint64_t names_length;
  };
  Symtab_view base_symtab_view() const {
    return {file_.data() + main_symtab_offset_, main_symbol_count_,
            file_.data() + main_strtab_offset_, main_strtab_usable_};
  }
  unsigned main_symtab_index() const { return main_symtab_index_; }
  // The section index that the base's extended index table gives symbol
  // `index` of .symtab (one whose st_shndx is SHN_XINDEX), or 0 when the
  // base has no such entry.
  uint32_t base_symbol_xindex(uint64_t index) const {
    if (main_xindex_index_ == 0) return 0;
    const Base_section& table = sections_[main_xindex_index_];
    if (index >= table.size / 4) return 0;
    return E::r32(file_.data() + table.offset + 4 * index);
  }
  const Base_section& inputs() const { return inputs_; }
  const Base_section& symtab() const { return symtab_; }
  const Base_section& relocs() const { return relocs_; }
  const Base_section& got_plt() const { return got_plt_; }
  const Base_section& strtab() const { return strtab_; }
  uint32_t input_count() const { return input_count_; }
  // The NUL-terminated string at an offset of the incremental string
  // table, or null.
  const char* string_at(uint32_t offset) const {
    if (offset >= strtab_usable_) return nullptr;
    return reinterpret_cast<const char*>(file_.data() + strtab_.offset + offset);
  }
  // A word of the inputs section; the caller checks `at` + 4 against its size.
  uint32_t inputs_word(uint64_t at) const { return E::r32(file_.data() + inputs_.offset + at); }
  uint64_t entry_offset(unsigned n) const {
    return incremental_header_size + uint64_t{incremental_entry_size} * n;
  }
  unsigned input_type(unsigned n) const {
    return E::r16(file_.data() + inputs_.offset + entry_offset(n) + 20) & 0xff;
  }
  // Whether recorded input n is an object or archive member read again.
  bool is_changed_object(unsigned n) const {
    const unsigned type = input_type(n);
    return (type == INCREMENTAL_INPUT_OBJECT || type == INCREMENTAL_INPUT_ARCHIVE_MEMBER) &&
           input_changed(n);
  }

  const char* input_name(unsigned n) const { return string_at(inputs_word(entry_offset(n))); }
  // The signatures of the COMDAT groups recorded object n kept, in order.
  std::vector<std::string_view> recorded_comdat_groups(unsigned n) const;
  // The command-line argument input n came from (0 for none).
  unsigned input_argument_serial(unsigned n) const {
    return E::r16(file_.data() + inputs_.offset + entry_offset(n) + 22);
  }
  // A relocation the base recorded against a global symbol: its type, the
  // output section and offset of its place, its addend.
  struct Stored_reloc {
    unsigned type;
    unsigned shndx;
    uint64_t offset;
    int64_t addend;
  };
  // Whether pred(offset of the record in the inputs section) holds for a
  // record of the chain of global i (counted from the first global of
  // .symtab), asked in chain order. A chain that leaves the section or
  // loops is damaged.
  template <typename F>
  bool any_chain_record(uint64_t i, F pred) const {
    // A chain never holds more records than the inputs section has room for.
    uint64_t steps = inputs_.size / 20 + 1;
    for (uint32_t e = E::r32(file_.data() + symtab_.offset + 4 * i); e != 0; --steps) {
      // Each record of the chain is one of the symbol's own.
      if (steps == 0 || e > inputs_.size || inputs_.size - e < 20 ||
          inputs_word(e) != first_global_index() + i)
        stop_for_damaged_base("symbol chains");
      const uint32_t next = inputs_word(e + 8);
      if (pred(e)) return true;
      e = next;
    }
    return false;
  }
  // The relocations of the chain record at e, checked against the
  // relocations section: f(const Stored_reloc&).
  template <typename F>
  void for_each_record_reloc(uint32_t e, F f) const {
    constexpr unsigned A = size / 8, record = 8 + 2 * A;
    const uint32_t count = inputs_word(e + 12), first = inputs_word(e + 16);
    if (first > relocs_.size || (relocs_.size - first) / record < count)
      stop_for_damaged_base("relocation records");
    const unsigned char* r = file_.data() + relocs_.offset + first;
    for (uint32_t k = 0; k < count; ++k, r += record) {
      int64_t addend = static_cast<int64_t>(R::addr(r + 8 + A));
      if constexpr (size == 32) addend = static_cast<int32_t>(addend);
      f(Stored_reloc{E::r32(r), E::r32(r + 4), R::addr(r + 8), addend});
    }
  }
  // The uses the relocations of the chain record at e make of their
  // symbol: bit (1 << use) for each Incremental_reloc_use among them.
  unsigned record_uses(uint32_t e, const Incremental_update_hooks& hooks) const {
    unsigned uses = 0;
    for_each_record_reloc(e, [&](const Stored_reloc& r) {
      uses |= 1u << static_cast<unsigned>(hooks.reloc_use(r.type));
    });
    return uses;
  }
  // The relocation of base section i (of SHT_RELA) whose place is
  // `address`, with where it lies in the file; false for none.
  bool find_dynamic_reloc(unsigned i, uint64_t address, uint64_t* at, elf::Rel* rel) const {
    if (i == 0 || i >= sections_.size() || sections_[i].type != elf::SHT_RELA) return false;
    const Base_section& rs = sections_[i];
    const unsigned entsize = elf::Sizes<size>::rela;
    for (uint64_t k = 0; k + entsize <= rs.size; k += entsize) {
      elf::Rel r = R::rel(file_.data() + rs.offset + k, true);
      if (r.r_offset != address) continue;
      *at = rs.offset + k;
      *rel = r;
      return true;
    }
    return false;
  }
  // Every relocation of the chain of global i.
  template <typename F>
  void for_each_global_reloc(uint64_t i, F f) const {
    any_chain_record(i, [&](uint32_t e) {
      for_each_record_reloc(e, f);
      return false;
    });
  }
  uint32_t info_offset(unsigned n) const { return inputs_word(entry_offset(n) + 4); }
  // The input index of an entry offset that a block names, or the input
  // count.
  unsigned input_at_entry(uint32_t at) const {
    if (at < incremental_header_size || (at - incremental_header_size) % incremental_entry_size != 0)
      return input_count_;
    const uint64_t m = (at - incremental_header_size) / incremental_entry_size;
    return m < input_count_ ? static_cast<unsigned>(m) : input_count_;
  }
  // The members of archive a that the base included, or the inputs that
  // script a named, in recorded order (checked by setup()).
  std::vector<unsigned> listed_inputs(unsigned a) const {
    const uint64_t info = info_offset(a);
    const unsigned first = input_type(a) == INCREMENTAL_INPUT_ARCHIVE ? 8 : 4;
    std::vector<unsigned> listed(inputs_word(info));
    for (size_t k = 0; k < listed.size(); ++k)
      listed[k] = input_at_entry(inputs_word(info + first + 4 * k));
    return listed;
  }
  uint16_t input_flags_word(unsigned n) const {
    return E::r16(file_.data() + inputs_.offset + entry_offset(n) + 20);
  }
  // The index of the base's first global symbol in .symtab.
  uint32_t first_global_index() const {
    return base_symtab_view().symbol_count - static_cast<uint32_t>(symbol_map_.size());
  }

  // Filled by the unchanged inputs as they add their symbols: by global
  // index (output symbol index - first global index), the symbol that now
  // stands for the base's; no range check.
  Global_symbol* global_symbol(unsigned i) const { return symbol_map_[i]; }
  void set_global_symbol(unsigned i, Global_symbol* sym) { symbol_map_[i] = sym; }
  void prefetch_global_symbol(unsigned i) const { __builtin_prefetch(&symbol_map_[i]); }
  // By global index: the key of the symbol's name in the symbol table's
  // pool once an input has added it (0 before); no range check.
  uint32_t* global_name_key(unsigned i) { return &name_keys_[i]; }
  // Whether an object the update reads again recorded output symbol
  // `index` as one the link defined for it (a common of its own): that
  // object gives the symbol again, in its new size.  Asked from the
  // symbol-adding tasks, which run one after another.
  bool defined_again_by_changed_object(uint32_t index);
  // By input index: the object made for an unchanged input, or null.
  Sized_relobj_incr<size, big>* input_object(unsigned n) const {
    if (n >= input_objects_.size()) report_internal_error(__FILE__, __LINE__, "input_object");
    return input_objects_[n];
  }
  void set_input_object(unsigned n, Sized_relobj_incr<size, big>* object) {
    if (n >= input_objects_.size()) report_internal_error(__FILE__, __LINE__, "set_input_object");
    input_objects_[n] = object;
  }
  // By input index: the archive that holds a member (or the archive's own
  // entry), or null.
  Incremental_library* library(unsigned n) const {
    return n < library_map_.size() ? library_map_[n] : nullptr;
  }
  // A copy relocation an unchanged shared library needs again: the
  // symbol, the section of the copy and its offset there.
  struct Base_copy_reloc {
    Global_symbol* symbol;
    Output_section* section;
    uint64_t offset;
  };
  void add_copy_reloc(Global_symbol* symbol, Output_section* section, uint64_t offset) {
    copy_relocs_.push_back({symbol, section, offset});
  }

 protected:
  bool do_check_inputs(const Incremental_input_log& log, const Input_list& inputs) override;
  bool do_input_changed(unsigned n) const override;
  void do_init_base_layout(Output_layout* layout) override;
  void do_reserve_layout(unsigned n) override;
  void do_unchanged_inputs_taken() override { std::vector<Written_fde>().swap(fdes_); }
  void do_reserve_tables(Global_symbol_table* symtab, Incremental_input_log* log) const override;
  void do_process_got_plt(Global_symbol_table* symtab, Output_layout* layout) override;
  void do_replay_copy_relocs(Global_symbol_table* symtab) override;
  void do_patch_changed_symbol_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                      Output_image_file* of) override;
  std::pair<int64_t, int64_t> do_recorded_mtime(unsigned n) const override;
  void do_recorded_unused_symbols(unsigned n, std::vector<std::string>* names) const override;
  void do_check_comdat_groups(const Incremental_input_log& log) const override;
  Base_image& do_base_image() override { return file_; }
  std::vector<Global_symbol*> do_base_globals(const Global_symbol_table* symtab) const override;

 private:
  // What the base's GOT holds for the local symbol of word i of `kind`.
  uint64_t base_local_got_value(Output_section** got, unsigned word_size, unsigned i,
                                unsigned kind);
  static constexpr uint64_t invalid_offset = size == 32 ? 0xffffffffu : ~uint64_t{0};

  bool read_section_headers();
  unsigned first_section_of_type(uint32_t type) const {
    for (unsigned i = 1; i < sections_.size(); ++i)
      if (sections_[i].type == type) return i;
    return 0;
  }
  std::vector<std::pair<uint64_t, uint64_t>> unchanged_global_records() const;
  Global_symbol* ifunc_plt_owner(unsigned j) const;
  bool recorded_input_changed(unsigned n) const;
  void reserve_copied_symbols(unsigned n);
  void reserve_input_sections(unsigned n);
  void find_unwind_entries(unsigned shndx);
  void write_unwind_holes(Output_image_file* of) const;

  Base_image& file_;
  std::vector<Base_section> sections_;
  Base_section inputs_, symtab_, relocs_, got_plt_, strtab_;
  unsigned inputs_index_ = 0, symtab_index_ = 0, relocs_index_ = 0, got_plt_index_ = 0,
           strtab_index_ = 0;
  uint64_t strtab_usable_ = 0;
  uint32_t input_count_ = 0;
  // The base's .symtab and the string table it names.
  unsigned main_symtab_index_ = 0, main_strtab_index_ = 0;
  // Its extended section index table (SHT_SYMTAB_SHNDX), or 0.
  unsigned main_xindex_index_ = 0;
  uint64_t main_symtab_offset_ = 0, main_strtab_offset_ = 0, main_strtab_usable_ = 0;
  uint32_t main_symbol_count_ = 0;
  // By section index: the section restored in the update's layout, or null.
  std::vector<Output_section*> section_map_;
  // By section index: how many input section records of the base name it,
  // until the restored sections know it.
  std::vector<uint32_t> section_records_;
  // The restored .eh_frame, the FDEs in it by the code they describe and
  // where the last entry ends: the runs of the inputs read again are free
  // for their new ones.
  Output_section* eh_frame_ = nullptr;
  std::vector<Written_fde> fdes_;
  uint64_t unwind_end_ = 0;
  std::vector<const Input_item*> by_serial_;
  // By input index, once the inputs are checked: whether an input that
  // decides for itself changed.
  std::vector<unsigned char> changed_;
  // By input index: the archive entry holding a member, or the input itself.
  std::vector<uint32_t> decides_;
  // By input index: the input whose argument gives the disposition, the
  // script that named the input or the input itself.
  std::vector<uint32_t> argument_of_;
  // The tables the update's unchanged inputs fill (see their accessors).
  std::vector<Global_symbol*> symbol_map_;
  std::vector<uint32_t> name_keys_;
  std::vector<uint32_t> changed_objects_link_defined_;  // sorted; filled when first asked
  bool changed_objects_link_defined_known_ = false;
  std::vector<Sized_relobj_incr<size, big>*> input_objects_;
  std::vector<std::unique_ptr<Incremental_library>> libraries_;
  std::vector<Incremental_library*> library_map_;
  std::vector<Base_copy_reloc> copy_relocs_;
};

class Object;

// An update that runs through the link's phases: the base, kept until the
// link ends, and what the base recorded for each command-line argument.
class Incremental_update {
 public:
  // One of the first phase's steps for an argument taken from the base, in
  // recorded order.
  struct Unchanged_input {
    enum Kind {
      input,        // `object` added, a member of `library` when that is set
      archive_end,  // `library`'s entry ended
      script,       // script `name` recorded in `item`, for what it named
    } kind;
    Object* object = nullptr;
    Incremental_library* library = nullptr;
    // The argument, or the item standing for what a script named.
    const Input_item* item = nullptr;
    // A script's: its name, and the item for what it named, which gets
    // the script's record.
    std::string name;
    Input_item* named = nullptr;
  };
  virtual ~Incremental_update() = default;
  Incremental_binary* base() const { return do_base(); }
  // While the first phase is queued, on the main thread: for an argument
  // that did not change (nor anything it names), its places in the base
  // kept and the objects made from the base's records, in `steps`; false
  // for an argument to be read.
  bool take_unchanged(const Input_item& item, std::vector<Unchanged_input>* steps) {
    return do_take_unchanged(item, steps);
  }

 protected:
  virtual Incremental_binary* do_base() const = 0;
  virtual bool do_take_unchanged(const Input_item& item, std::vector<Unchanged_input>* steps) = 0;
};

// Whether what changed since the base allows its update; false after the
// fallback message, with nothing of the layout touched.
template <int size, bool big>
bool incremental_update_allowed(Sized_incremental_binary<size, big>* base,
                                const Incremental_update_hooks& hooks);

}  // namespace vantor

#endif
