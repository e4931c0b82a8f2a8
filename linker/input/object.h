// Input objects: the class family every input becomes, the record that
// carries what was read from one task to the next, extended section
// indexes, local symbols, and the list of the link's objects.
#ifndef VANTOR_OBJECT_H
#define VANTOR_OBJECT_H

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "elf/elf.h"
#include "cref.h"
#include "fileread.h"
#include "compressed.h"
#include "layout.h"
#include "merge.h"
#include "outfile.h"
#include "output.h"
#include "symbols.h"
#include "vantor.h"

namespace vantor {

struct Reloc_section_set;
class Reloc_symbol_overrides;
struct Reloc_section_entry;
class Global_symbol_table;
class Output_section;

class Object;
class Relobj;
class Incremental_input_log;
struct Incremental_input_entry;
class Dwarf_line_info;
struct Gc_object_records;
class Output_data;
class Output_image_file;
class Output_layout;
class Dynobj;
class Pluginobj;
class Input_file;
class Archive;
class Library_base;
class Target;

constexpr uint32_t invalid_index = ~uint32_t{0};
constexpr uint64_t invalid_address = ~uint64_t{0};

// What -r and --emit-relocs output does with one input relocation.
enum Reloc_strategy : unsigned char {
  STRATEGY_COPY = 0,
  STRATEGY_ADDEND_RELA = 1,
  STRATEGY_ADDEND_NONE = 2,
  STRATEGY_ADDEND_IN_PLACE_1 = 3,
  STRATEGY_ADDEND_IN_PLACE_2 = 4,
  STRATEGY_ADDEND_IN_PLACE_4 = 5,
  STRATEGY_ADDEND_IN_PLACE_8 = 6,
  STRATEGY_ADDEND_IN_PLACE_4_UNALIGNED = 7,
  STRATEGY_DISCARD = 8,
  STRATEGY_SPECIAL = 9,
};

// The strategies of one input relocation section of a -r or --emit-relocs
// link, in input order, and the output data its records are written into.
class Relocatable_reloc_plan {
 public:
  void reserve(size_t count) { strategies_.reserve(count); }
  void set_next_strategy(Reloc_strategy strategy) {
    strategies_.push_back(strategy);
    if (strategy != STRATEGY_DISCARD) ++output_count_;
  }
  Reloc_strategy strategy(size_t i) const {
    if (i >= strategies_.size()) report_internal_error(__FILE__, __LINE__, "strategy");
    return static_cast<Reloc_strategy>(strategies_[i]);
  }
  size_t output_reloc_count() const { return output_count_; }
  void set_output_data(Output_data* data) {
    if (output_data_ != nullptr) report_internal_error(__FILE__, __LINE__, "set_output_data");
    output_data_ = data;
  }
  Output_data* output_data() const { return output_data_; }
  // None of the section's relocations goes to the output after all.
  void discard_all() {
    strategies_.assign(strategies_.size(), STRATEGY_DISCARD);
    output_count_ = 0;
  }

 private:
  std::vector<unsigned char> strategies_;
  size_t output_count_ = 0;
  Output_data* output_data_ = nullptr;
};

// Markers in the output-section table; never dereferenced.
inline Output_section* const placed_in_pass_two = reinterpret_cast<Output_section*>(1);
inline Output_section* const layout_deferred = reinterpret_cast<Output_section*>(2);
inline bool is_real_output_section(const Output_section* os) {
  return os != nullptr && os != placed_in_pass_two && os != layout_deferred;
}

// What one object's reading task read, for its layout and symbol adding.
struct Symbol_name_hash {
  uint32_t length;
  uint32_t hash;
};

struct Read_symbols_result {
  Read_symbols_result() = default;
  ~Read_symbols_result();
  Read_symbols_result(const Read_symbols_result&) = delete;
  Read_symbols_result& operator=(const Read_symbols_result&) = delete;

  File_view* section_headers = nullptr;
  File_view* section_names = nullptr;
  uint32_t section_names_size = 0;
  File_view* symbols = nullptr;
  uint32_t symbols_size = 0;
  uint32_t external_symbols_offset = 0;
  File_view* symbol_names = nullptr;
  uint32_t symbol_names_size = 0;
  // Relocatable objects: for each global symbol, the length of its name up
  // to the first '@' (or the end) and the name pool's hash of that much.
  std::vector<Symbol_name_hash> global_name_hashes;
  // Shared objects only.
  File_view* versym = nullptr;
  uint32_t versym_size = 0;
  File_view* verdef = nullptr;
  uint32_t verdef_size = 0;
  uint32_t verdef_info = 0;
  File_view* verneed = nullptr;
  uint32_t verneed_size = 0;
  uint32_t verneed_info = 0;
};

// Section indexes of the symbols of one symbol table, from SHT_SYMTAB_SHNDX.
class Extended_shndx_table {
 public:
  explicit Extended_shndx_table(int large_offset) : large_offset_(large_offset) {}
  void read_symtab_xindex(Object* object, unsigned shndx, const unsigned char* headers);
  void initialize_symtab_xindex(Object* object, unsigned symtab_shndx);
  unsigned lookup_symbol_shndx(Object* object, unsigned symndx);
  size_t size() const { return indexes_.size(); }

 private:
  int large_offset_;
  std::vector<uint32_t> indexes_;
};

struct Compressed_section_entry {
  uint64_t size;
  uint64_t flags;
  unsigned char* contents;
  // The alignment of the uncompressed contents (the header's, for the
  // gABI form; the section's own for the legacy one).
  uint64_t addralign;
};
using Compressed_section_table = std::map<unsigned, Compressed_section_entry>;

// Callers that visit symbol names (library groups).
class Symbol_visitor_base {
 public:
  virtual ~Symbol_visitor_base() = default;
  virtual void visit(const char* name) = 0;
};

// The archive rule's answers.
enum Member_inclusion { SHOULD_NOT_INCLUDE = 0, SHOULD_INCLUDE = 1, SHOULD_INCLUDE_UNKNOWN = 2 };

class Object {
 public:
  Object(const std::string& name, Input_file* input, bool is_dynamic, int64_t offset);
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  virtual int elfsize() const = 0;
  virtual bool is_big_endian() const = 0;
  virtual Dynobj* as_dynobj() { return nullptr; }
  virtual Pluginobj* as_pluginobj() { return nullptr; }
  virtual Relobj* as_relobj() { return nullptr; }
  virtual bool is_unchanged_input() const { return false; }

  virtual void do_read_symbols(Read_symbols_result* rd) = 0;
  virtual void do_layout(Global_symbol_table* symtab, Output_layout* layout,
                         Read_symbols_result* rd) = 0;
  virtual void do_add_symbols(Global_symbol_table* symtab, Read_symbols_result* rd,
                              Output_layout* layout) = 0;
  virtual Member_inclusion do_should_include_member(Global_symbol_table* symtab,
                                                    Output_layout* layout,
                                                    Read_symbols_result* rd,
                                                    std::string* why) = 0;
  virtual void do_for_all_global_symbols(Read_symbols_result* rd, Symbol_visitor_base* v) = 0;

  // Section services; the index must be below the section count.
  virtual const unsigned char* do_section_contents(unsigned shndx, uint64_t* size,
                                                   bool cache) = 0;
  virtual elf::Shdr do_section_header(unsigned shndx) = 0;
  virtual uint64_t do_section_flags(unsigned shndx) = 0;
  virtual Extended_shndx_table* do_initialize_xindex() = 0;
  virtual void do_get_global_symbol_counts(const Global_symbol_table* symtab, size_t* defined,
                                           size_t* used) const = 0;
  // The object's global symbols, one per symbol table entry, or null.
  virtual const std::vector<Global_symbol*>* do_get_global_symbols() const { return nullptr; }

  virtual std::string do_section_name(unsigned shndx) = 0;
  uint64_t do_section_size(unsigned shndx) { return do_section_header(shndx).sh_size; }
  uint32_t do_section_type(unsigned shndx) { return do_section_header(shndx).sh_type; }
  uint32_t do_section_link(unsigned shndx) { return do_section_header(shndx).sh_link; }
  uint32_t do_section_info(unsigned shndx) { return do_section_header(shndx).sh_info; }

  const std::string& name() const { return name_; }
  Input_file* input_file() const { return input_file_; }
  // Whether other objects are read from the same file (members of one
  // archive): only one thread at a time may lock it.
  bool shares_input_file() const;
  int64_t offset() const { return offset_; }
  unsigned shnum() const { return shnum_; }
  void set_shnum(unsigned n) { shnum_ = n; }
  bool is_dynamic() const { return flags_ & IS_DYNAMIC; }
  bool is_needed() const { return flags_ & IS_NEEDED; }
  void set_is_needed() { flags_ |= IS_NEEDED; }
  bool uses_split_stack() const { return flags_ & USES_SPLIT_STACK; }
  bool has_no_split_stack() const { return flags_ & HAS_NO_SPLIT_STACK; }
  bool no_export() const { return flags_ & NO_EXPORT; }
  void set_no_export(bool v) { v ? flags_ |= NO_EXPORT : flags_ &= ~NO_EXPORT; }
  bool is_in_system_directory() const { return flags_ & IN_SYSTEM_DIRECTORY; }
  bool as_needed() const { return flags_ & AS_NEEDED; }
  void clear_as_needed() { flags_ &= ~AS_NEEDED; }

  // "%s: %s" with the object's name; counted.
  void report_error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // Whether [start, start + size) lies inside the file after the object's
  // offset, with overflow-safe arithmetic.
  bool range_in_file(uint64_t start, uint64_t size) const;

  // Bytes of the object's file at `start` past the object's own offset.
  const unsigned char* map_file_range(uint64_t start, uint64_t size, bool aligned, bool cache);
  // (seconds, nanoseconds) of the object's file; an object an update made
  // from its base's records answers with the recorded time.
  std::pair<int64_t, int64_t> input_file_mtime() { return do_input_file_mtime(); }
  virtual std::pair<int64_t, int64_t> do_input_file_mtime();
  const unsigned char* section_bytes(unsigned shndx, uint64_t* size, bool cache) {
    return do_section_contents(shndx, size, cache);
  }
  unsigned resolve_extended_shndx(unsigned symndx, bool* is_ordinary);
  void set_xindex(Extended_shndx_table* t) {
    vantor_assert(xindex_ == nullptr);
    xindex_.reset(t);
  }
  bool has_xindex() const { return xindex_ != nullptr; }

  // The contents, decompressed when the section is compressed; *is_new says
  // the caller frees the buffer.
  const unsigned char* uncompressed_section_bytes(unsigned shndx, uint64_t* size, bool* is_new);
  void release_decompressed_sections();
  void set_compressed_sections(Compressed_section_table* t) { compressed_.reset(t); }
  const Compressed_section_table* compressed_sections() const { return compressed_.get(); }

  bool take_warning_section(const char* name, unsigned shndx, Global_symbol_table* symtab);
  bool note_split_stack_section(const char* name);

 protected:
  enum Flag : uint8_t {
    IS_DYNAMIC = 1,
    IS_NEEDED = 2,
    USES_SPLIT_STACK = 4,
    HAS_NO_SPLIT_STACK = 8,
    NO_EXPORT = 16,
    IN_SYSTEM_DIRECTORY = 32,
    AS_NEEDED = 64,
  };
  // For an object without an input file: the flags its base recorded.
  void set_recorded_flags(bool in_system_directory, bool as_needed) {
    if (in_system_directory) flags_ |= IN_SYSTEM_DIRECTORY;
    if (as_needed) flags_ |= AS_NEEDED;
  }

 private:
  std::string name_;
  Input_file* input_file_;
  int64_t offset_;
  unsigned shnum_ = invalid_index;
  uint8_t flags_ = 0;
  std::unique_ptr<Extended_shndx_table> xindex_;
  std::unique_ptr<Compressed_section_table> compressed_;
};

// A relocatable object, whatever its size and byte order.
class Relobj : public Object {
 public:
  Relobj(const std::string& name, Input_file* input, int64_t offset)
      : Object(name, input, false, offset) {}
  Relobj* as_relobj() override { return this; }

  Output_section* output_section(unsigned shndx) const {
    vantor_assert(shndx < output_sections_.size());
    return output_sections_[shndx];
  }
  size_t output_section_count() const { return output_sections_.size(); }
  virtual uint64_t output_section_offset(unsigned shndx) const = 0;
  // Moves an input section within its output section (a relaxation pass
  // or a back end that orders the section again).
  virtual void set_output_section_offset(unsigned shndx, uint64_t offset) = 0;
  // Starts loading the section's output section and offset, for a pass
  // over many objects' sections that looks ahead.
  virtual void prefetch_section_entry(unsigned) const {}
  bool relocs_must_follow_section_writes() const { return relocs_must_follow_; }
  // A relocatable link with --retain-symbols-file: the globals (by symbol
  // index) that the relocations kept in the output name, which stay in
  // .symtab whatever the list says.
  void note_relocation_global(unsigned r_sym) { relocation_globals_.push_back(r_sym); }
  const std::vector<unsigned>& relocation_globals() const { return relocation_globals_; }

  virtual unsigned local_symbol_count() const = 0;
  virtual unsigned output_local_symbol_count() const = 0;
  // Counts the locals of .symtab and .dynsym and adds their names to the
  // pools; deferred pools take them without a copy, since the names stay
  // the object's until merged.
  virtual void do_count_local_symbols(String_intern_pool* pool, String_intern_pool* dynpool) = 0;
  // After the count: adds the names of the object's own deferred pools to
  // the output's pools, in the order the count took them (none when it
  // counted into the output's pools).  `keys` is room for the keys'
  // translation, kept by the caller from one object to the next.
  virtual void do_merge_local_symbol_names(const String_intern_pool* own, String_intern_pool* pool,
                                           const String_intern_pool* own_dyn,
                                           String_intern_pool* dynpool,
                                           std::vector<String_intern_pool::Key>* keys) = 0;
  virtual unsigned do_finalize_local_symbols(unsigned index, uint64_t offset,
                                             Global_symbol_table* symtab) = 0;
  // After do_finalize_local_symbols: the kept locals numbered again from
  // `index`, at a new place in the table (with threads, objects take their
  // first index from the counts, and one before kept fewer).
  virtual unsigned do_renumber_local_symbols(unsigned index, uint64_t offset) = 0;
  virtual unsigned do_set_local_dynsym_indexes(unsigned index) = 0;
  virtual unsigned do_set_local_dynsym_offset(uint64_t offset) = 0;
  virtual void do_layout_deferred_sections(Output_layout* layout) = 0;
  // Collects the relocation sections that the later passes read.
  virtual void do_read_relocs(Reloc_section_set* set) = 0;
  // Before any scan, in parallel with the other objects: keeps of the read
  // relocations only those whose scan may have an effect.
  virtual void do_select_scanned_relocs(Global_symbol_table*, Reloc_section_set*) {}
  // Hands them to the target: references for garbage collection and
  // folding, then GOT, PLT and dynamic relocations or the -r plans.
  virtual void do_gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                    Reloc_section_set* set) = 0;
  virtual void do_scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                              Reloc_section_set* set) = 0;
  // Copies the object's sections into the output and relocates them.
  virtual void do_relocate(Global_symbol_table* symtab, Output_layout* layout,
                           Output_image_file* of) = 0;
  bool do_section_offset_unset(unsigned shndx) const {
    return output_section_offset(shndx) == invalid_address;
  }

  // The relocation sections read by Read_relocs, kept until Scan_relocs
  // frees them.
  Reloc_section_set* reloc_set() const { return reloc_set_; }
  void set_reloc_set(Reloc_section_set* set) { reloc_set_ = set; }

  // The -r and --emit-relocs plan of each relocation section.
  void create_relocatable_relocs_map() { relocatable_relocs_.resize(shnum()); }
  Relocatable_reloc_plan* relocatable_relocs(unsigned reloc_shndx) const {
    if (reloc_shndx >= shnum()) report_internal_error(__FILE__, __LINE__, "relocatable_relocs");
    return reloc_shndx < relocatable_relocs_.size() ? relocatable_relocs_[reloc_shndx].get()
                                                   : nullptr;
  }
  Relocatable_reloc_plan* new_relocatable_relocs(unsigned reloc_shndx) {
    if (relocatable_relocs_.size() < shnum()) relocatable_relocs_.resize(shnum());
    vantor_assert(reloc_shndx < relocatable_relocs_.size());
    relocatable_relocs_[reloc_shndx] = std::make_unique<Relocatable_reloc_plan>();
    return relocatable_relocs_[reloc_shndx].get();
  }

  // Whether --gc-sections keeps a section of this name whatever refers to
  // it.
  static bool section_name_always_kept(const char* name);
  // In the second layout pass: whether the collection or the folding
  // removed the allocated section (printing it when asked).
  bool pass_two_removes(Global_symbol_table* symtab, unsigned shndx, const char* name);
  // The line tables that name the places of this object's messages, read
  // on first use by the one task that handles the object at a time.
  std::shared_ptr<Dwarf_line_info>& location_lines() { return location_lines_; }
  // The garbage collector's records of this object, and the folder's
  // candidate numbers of its sections (by section index), once made.
  Gc_object_records* gc_records() const { return gc_records_; }
  void set_gc_records(Gc_object_records* records) { gc_records_ = records; }
  const std::vector<unsigned>* icf_candidate_numbers() const { return icf_candidate_numbers_; }
  void set_icf_candidate_numbers(const std::vector<unsigned>* numbers) { icf_candidate_numbers_ = numbers; }
  // Whether the section's name makes it code that identical-code folding
  // may fold (".text..." and the linkonce text sections).
  static bool is_icf_text_name(const char* name) {
    return strncmp(name, ".text", 5) == 0 || strncmp(name, ".zov.linkonce.t", 15) == 0;
  }
  // The first layout pass notes the sections of such names, so that the
  // folding's relocation walk and its choice of candidates read no names.
  void note_icf_text_section(unsigned shndx, unsigned shnum) {
    if (icf_text_.size() < shnum) icf_text_.resize(shnum, false);
    icf_text_[shndx] = true;
  }
  bool is_icf_text_section(unsigned shndx) const { return shndx < icf_text_.size() && icf_text_[shndx]; }
  // Identical-code folding folded the section into the kept one.
  void record_folded_section(unsigned shndx, Relobj* kept, unsigned kept_shndx) {
    folded_sections_.emplace(shndx, std::make_pair(kept, kept_shndx));
  }
  // The section standing for a folded one, or (null, 0).
  std::pair<Relobj*, unsigned> folded_into(unsigned shndx) const {
    if (folded_sections_.empty()) return {nullptr, 0};
    auto p = folded_sections_.find(shndx);
    return p == folded_sections_.end() ? std::make_pair(nullptr, 0u) : p->second;
  }

  // Dynamic relocations whose place is in one of this object's sections:
  // how many, and the position of the first in its relocation section.
  unsigned dynamic_reloc_count() const { return dynamic_reloc_count_; }
  unsigned first_dynamic_reloc() const { return first_dynamic_reloc_; }
  void add_dynamic_reloc(unsigned position) {
    if (dynamic_reloc_count_++ == 0) first_dynamic_reloc_ = position;
  }

  // Merged sections: the object's map, made on first use while laying out.
  Merge_map_table* merge_map() const { return merge_map_.get(); }
  Merge_map_table* get_or_create_merge_map() {
    if (merge_map_ == nullptr) merge_map_ = std::make_unique<Merge_map_table>();
    return merge_map_.get();
  }
  void record_merge_mapping(const Output_section_data* output_data, unsigned shndx,
                            int64_t input_offset, uint64_t length, int64_t output_offset) {
    get_or_create_merge_map()->record_mapping(output_data, shndx, input_offset, length,
                                              output_offset);
  }
  bool find_merge_output_offset(unsigned shndx, int64_t offset, int64_t* output) const {
    return merge_map_ != nullptr && merge_map_->get_output_offset(shndx, offset, output);
  }
  const Output_section_data* merge_output_data(unsigned shndx) const {
    return merge_map_ == nullptr ? nullptr : merge_map_->merge_section_of(shndx);
  }
  const Section_merge_map* input_merge_map(unsigned shndx) const {
    return merge_map_ == nullptr ? nullptr : merge_map_->input_merge_map(shndx);
  }
  // An input section whose pieces went elsewhere after all (an exception-
  // frame section copied verbatim) loses its map.
  void forget_merge_map(unsigned shndx) {
    if (merge_map_ != nullptr) merge_map_->remove_map(shndx);
  }
  // Takes a section that layout placed out of the output again, before the
  // output section's size is final (a back end that learns only once every
  // relocation is scanned that nothing needs it): it is neither written nor
  // relocated, its local symbols get no entries and its relocations are not
  // emitted.
  void discard_placed_section(unsigned shndx);
  // Whether the section reaches the output (known for every section once
  // the object's ordinary sections are laid out).
  bool is_section_included(unsigned shndx) const {
    return shndx < output_sections_.size() && output_sections_[shndx] != nullptr;
  }
  // Whether the first of two layout passes placed the section.
  bool placed_in_first_pass(unsigned shndx) const {
    return shndx < placed_first_.size() && placed_first_[shndx];
  }
  // Those sections go back to the second pass (see
  // Output_layout::forget_early_debug_sections).
  virtual void forget_first_pass_placements() = 0;
  // The section headers, names and symbols kept for the second of two
  // layout passes, once it is done; with the object's file locked.
  virtual void drop_saved_section_data() = 0;
  // Once layout has ended and every mapping is recorded, so that the lookups
  // of the relocation tasks only read.
  void sort_merge_maps() {
    if (merge_map_ != nullptr) merge_map_->sort_maps();
  }

 protected:
  std::vector<Output_section*> output_sections_;
  std::unordered_map<unsigned, std::pair<Relobj*, unsigned>> folded_sections_;
  Gc_object_records* gc_records_ = nullptr;
  const std::vector<unsigned>* icf_candidate_numbers_ = nullptr;
  std::vector<bool> icf_text_;
  std::vector<bool> placed_first_;
  std::shared_ptr<Dwarf_line_info> location_lines_;
  unsigned dynamic_reloc_count_ = 0;
  unsigned first_dynamic_reloc_ = 0;
  bool relocs_must_follow_ = false;
  std::vector<unsigned> relocation_globals_;
  std::unique_ptr<Merge_map_table> merge_map_;
  Reloc_section_set* reloc_set_ = nullptr;
  std::vector<std::unique_ptr<Relocatable_reloc_plan>> relocatable_relocs_;
};

// Where one input section's bytes are while its object is relocated.
struct Section_output_view {
  unsigned char* view = nullptr;  // null when the section is not written
  uint64_t address = 0;
  uint64_t offset = 0;
  uint64_t view_size = 0;
  // The view is the whole output section: the input section's pieces
  // were placed one by one.
  bool is_input_output_view = false;
  bool is_postprocessing_view = false;
  bool is_ctors_reverse_view = false;
};
using Output_view_table = std::vector<Section_output_view>;

// The output address of a local section symbol in a merged section, whose
// pieces may each have moved: looked up per addend, in its section's map,
// which is held while its object is relocated.  The offsets of one
// object's relocations mostly rise, so each lookup starts where the last
// one ended.  (Other objects' tasks may look a value up meanwhile, through
// the GOT or dynamic relocations: the map and the starting point are
// shared without locks.)
template <int size>
class Merged_section_value {
 public:
  using Address = std::conditional_t<size == 32, uint32_t, uint64_t>;
  // The data's address is read only when the value is: the symbol table
  // is made before sections outside the segments are placed.
  Merged_section_value(Address input_value, const Output_section_data* data)
      : input_value_(input_value), data_(data) {}
  Address output_start() const { return static_cast<Address>(data_->merge_map_base_address()); }
  Address input_value() const { return input_value_; }

  Address value(const Relobj* object, unsigned shndx, Address addend) const {
    // A small negative addend reaches before the symbol's own piece: look
    // the piece up and add the addend after.
    Address offset = input_value_, after = addend;
    if (addend < 0xffffff00) {
      offset = input_value_ + addend;
      after = 0;
    }
    if (const Section_merge_map* map = map_.load(std::memory_order_relaxed)) {
      uint32_t hint = hint_.load(std::memory_order_relaxed);
      int64_t out;
      if (map->lookup(static_cast<int64_t>(offset), &out, &hint)) {
        hint_.store(hint, std::memory_order_relaxed);
        return (out == -1 ? 0 : static_cast<Address>(output_start() + out)) + after;
      }
    }
    return value_from_output_section(object, shndx, offset) + after;
  }
  Address value_from_output_section(const Relobj* object, unsigned shndx, Address offset) const {
    int64_t out;
    // A damaged object can point past its section's pieces.
    if (!object->find_merge_output_offset(shndx, static_cast<int64_t>(offset), &out)) {
      object->report_error(_("offset %llu of merged section %u is in no piece of it"),
                           static_cast<unsigned long long>(offset), shndx);
      return 0;
    }
    return out == -1 ? 0 : static_cast<Address>(output_start() + out);
  }
  void fill_cache(const Relobj* object, unsigned shndx) {
    map_.store(object->input_merge_map(shndx), std::memory_order_relaxed);
  }
  void release_cache() { map_.store(nullptr, std::memory_order_relaxed); }

 private:
  Address input_value_;
  const Output_section_data* data_;
  std::atomic<const Section_merge_map*> map_{nullptr};
  mutable std::atomic<uint32_t> hint_{0};
};

// A local symbol's record.
template <int size>
class Local_symbol_value {
 public:
  using Address = std::conditional_t<size == 32, uint32_t, uint64_t>;
  static constexpr uint32_t must_have_entry = 0xfffffffe;

  unsigned symtab_index() const { return symtab_index_; }
  void set_output_symtab_index(unsigned i) {
    vantor_assert(i != 0 && i != must_have_entry && i != invalid_index);
    symtab_index_ = i;
  }
  void set_no_output_symtab_entry() {
    vantor_assert(symtab_index_ == 0);
    symtab_index_ = invalid_index;
  }
  // A symbol counted for .symtab whose value could not be computed.
  void drop_output_symtab_entry() {
    vantor_assert(symtab_index_ == 0 || symtab_index_ == must_have_entry);
    symtab_index_ = invalid_index;
  }
  void set_must_have_output_symtab_entry() {
    vantor_assert(symtab_index_ == 0 || symtab_index_ == must_have_entry);
    symtab_index_ = must_have_entry;
  }
  bool has_output_symtab_entry() const {
    vantor_assert(symtab_index_ != 0 && symtab_index_ != must_have_entry);
    return symtab_index_ != invalid_index;
  }
  unsigned dynsym_index() const { return dynsym_index_; }
  void set_needs_output_dynsym_entry() {
    vantor_assert(!is_section_symbol());
    dynsym_index_ = 0;
  }
  void set_output_dynsym_index(unsigned i) {
    vantor_assert(dynsym_index_ == 0 && i != 0 && i != invalid_index);
    dynsym_index_ = i;
  }
  bool needs_output_dynsym_entry() const { return dynsym_index_ != invalid_index; }
  bool has_output_dynsym_entry() const {
    vantor_assert(dynsym_index_ != 0);
    return dynsym_index_ != invalid_index;
  }

  void set_input_shndx(unsigned shndx, bool is_ordinary) {
    vantor_assert(shndx < (1u << 27));
    bits_ = (bits_ & ~shndx_mask) | shndx;
    set_bit(ORDINARY, is_ordinary);
  }
  unsigned input_shndx(bool* is_ordinary) const {
    *is_ordinary = bits_ & ORDINARY;
    return bits_ & shndx_mask;
  }
  bool is_section_symbol() const { return bits_ & SECTION; }
  void set_is_section_symbol() {
    vantor_assert(dynsym_index_ == invalid_index);
    set_bit(SECTION, true);
  }
  bool is_tls_symbol() const { return bits_ & TLS; }
  void set_is_tls_symbol() { set_bit(TLS, true); }
  bool is_ifunc_symbol() const { return bits_ & IFUNC; }
  void set_is_ifunc_symbol() { set_bit(IFUNC, true); }
  bool has_output_value() const { return bits_ & OUTPUT_VALUE; }
  // The input value before finalization, the output value after it.
  Address value() const { return value_; }
  void set_input_value(Address v) { value_ = v; }
  void set_output_value(Address v) { value_ = v; }
  // A section symbol in a merged section: its value depends on the addend.
  void set_merged_symbol_value(Merged_section_value<size>* merged) {
    vantor_assert(is_section_symbol());
    merged_ = merged;
    set_bit(OUTPUT_VALUE, false);
  }
  Merged_section_value<size>* merged_symbol_value() const {
    vantor_assert(!has_output_value());
    return merged_;
  }
  // The output address for an addend, merged or not.
  Address output_value(const Relobj* object, Address addend) const {
    if (has_output_value()) return value_ + addend;
    bool ordinary;
    return merged_->value(object, input_shndx(&ordinary), addend);
  }
  void initialize_input_to_output_map(const Relobj* object) {
    if (has_output_value()) return;
    bool ordinary;
    unsigned shndx = input_shndx(&ordinary);
    vantor_assert(is_section_symbol() && ordinary);
    merged_->fill_cache(object, shndx);
  }
  void free_input_to_output_map() {
    if (!has_output_value()) merged_->release_cache();
  }

 private:
  static constexpr uint32_t shndx_mask = (1u << 27) - 1;
  enum : uint32_t {
    ORDINARY = 1u << 27,
    SECTION = 1u << 28,
    TLS = 1u << 29,
    IFUNC = 1u << 30,
    OUTPUT_VALUE = 1u << 31,
  };
  void set_bit(uint32_t bit, bool on) { bits_ = on ? (bits_ | bit) : (bits_ & ~bit); }
  unsigned symtab_index_ = 0;
  unsigned dynsym_index_ = invalid_index;
  uint32_t bits_ = OUTPUT_VALUE;
  union {
    Address value_ = 0;
    Merged_section_value<size>* merged_;
  };
};

struct Kept_comdat_entry {
  Relobj* object;
  unsigned shndx;
};

struct Deferred_section_layout {
  unsigned shndx;
  std::string name;
  unsigned reloc_shndx;
  unsigned reloc_type;
  std::vector<unsigned char> header;
};

struct Saved_symbol_data {
  // The section headers and names, read in place: the views stay pinned
  // (they are dropped while the object's file is locked).
  std::unique_ptr<File_view> header_view, name_view;
  const unsigned char* section_headers = nullptr;
  const unsigned char* section_names = nullptr;
  size_t section_names_size = 0;
  std::vector<unsigned char> symbols;
  uint64_t symbols_size = 0;
  uint32_t external_symbols_offset = 0;
  bool has_symbols = false;
  std::vector<unsigned char> symbol_names;
  bool has_symbol_names = false;
};

template <int size, bool big>
class Sized_relobj_file;

// A relocatable object of one size and byte order, read from its file
// (Sized_relobj_file) or, in an incremental update, made from the base's
// records.  What the later phases ask of either lives here: where its
// input sections went, its local symbols' values, its local GOT and PLT
// entries, and the writing of its local symbols.
template <int size, bool big>
class Sized_relobj : public Relobj {
 public:
  using Address = typename Local_symbol_value<size>::Address;

  Sized_relobj(const std::string& name, Input_file* input, int64_t offset)
      : Relobj(name, input, offset) {}

  // The object as read from its file, or null for one made from a base's
  // records.
  virtual Sized_relobj_file<size, big>* do_as_sized_relobj_file() { return nullptr; }
  virtual const Sized_relobj_file<size, big>* do_as_sized_relobj_file() const { return nullptr; }

  uint64_t output_section_offset(unsigned shndx) const override {
    vantor_assert(shndx < section_offsets_.size());
    return section_offsets_[shndx];
  }
  // Starts loading what output_section() and output_section_offset() read
  // of the section, for passes that visit the objects in no order and look
  // ahead.
  void prefetch_section_entries(unsigned shndx) const {
    if (shndx < output_sections_.size()) __builtin_prefetch(&output_sections_[shndx]);
    if (shndx < section_offsets_.size()) __builtin_prefetch(&section_offsets_[shndx]);
  }
  void prefetch_section_entry(unsigned shndx) const override { prefetch_section_entries(shndx); }
  // The step before: starts loading the object's own fields that it reads.
  void prefetch_section_tables() const {
    __builtin_prefetch(&output_sections_);
    __builtin_prefetch(&section_offsets_);
  }

  // Writes the object's slices of .symtab and .dynsym.
  virtual void write_local_symbols(Output_image_file* of, const String_intern_pool* pool,
                                   const String_intern_pool* dynpool,
                                   Output_symtab_xindex* xindex, Output_symtab_xindex* dynxindex,
                                   uint64_t symtab_offset) = 0;

  Local_symbol_value<size>& local_symbol(unsigned i) {
    vantor_assert(i < local_values_.size());
    return local_values_[i];
  }
  // A local symbol's output value with an addend: merged-section symbols
  // find the piece the addend points into.
  Address local_symbol_value(unsigned i, Address addend) const {
    if (i >= local_values_.size()) report_internal_error(__FILE__, __LINE__, "local_symbol");
    return local_values_[i].output_value(this, addend);
  }
  bool local_is_tls(unsigned i) const {
    if (i >= local_values_.size()) report_internal_error(__FILE__, __LINE__, "local_symbol");
    return local_values_[i].is_tls_symbol();
  }

  // Local GOT entries, keyed by (local symbol, addend); local PLT offsets.
  bool local_has_got_entry(unsigned symndx, unsigned got_type, uint64_t addend) const;
  unsigned local_got_offset(unsigned symndx, unsigned got_type, uint64_t addend) const;
  void set_local_got_offset(unsigned symndx, unsigned got_type, unsigned offset,
                            uint64_t addend);
  // Visits (GOT type, offset) of every local with addend 0, in index order.
  template <typename Visitor>
  void for_all_local_got_entries(Visitor visit) const {
    for_all_local_got_entries_with_symbol(
        [&](unsigned, unsigned got_type, unsigned offset) { visit(got_type, offset); });
  }
  // The same with the local symbol's index first.
  template <typename Visitor>
  void for_all_local_got_entries_with_symbol(Visitor visit) const {
    for (const auto& [key, list] : local_got_offsets_) {
      if (key.second != 0) continue;
      for (const auto& e : list) visit(key.first, e.first, e.second);
    }
  }
  bool has_local_plt_entry(unsigned symndx) const { return local_plt_offsets_.count(symndx) != 0; }
  unsigned local_plt_offset(unsigned symndx) const {
    auto p = local_plt_offsets_.find(symndx);
    vantor_assert(p != local_plt_offsets_.end());
    return p->second;
  }
  void set_local_plt_offset(unsigned symndx, unsigned offset) {
    bool inserted = local_plt_offsets_.emplace(symndx, offset).second;
    vantor_assert(inserted);
  }

 protected:
  // By local symbol index.
  std::vector<Local_symbol_value<size>> local_values_;
  // By section index, the input section's offset in its output section.
  std::vector<uint64_t> section_offsets_;

 private:
  std::map<std::pair<unsigned, uint64_t>, std::vector<std::pair<unsigned, unsigned>>>
      local_got_offsets_;
  std::unordered_map<unsigned, unsigned> local_plt_offsets_;
};

}  // namespace vantor

namespace tessra {

// The section header table of one ELF file, read through its object one
// header at a time: the counts (with their extended forms in header 0),
// each header's fields, a section's contents and its name.  A bad index is
// reported through the object, and the header read is then all zeros.
template <int size, bool big>
class Elf_reader {
 public:
  using Address = std::conditional_t<size == 32, uint32_t, uint64_t>;
  static constexpr unsigned shdr_size = elf::Sizes<size>::shdr;

  Elf_reader(vantor::Object* object, const elf::Ehdr& ehdr)
      : object_(object), shoff_(ehdr.e_shoff), shnum_(ehdr.e_shnum), shstrndx_(ehdr.e_shstrndx) {}
  // Replaces an e_shnum of 0 or an e_shstrndx of SHN_XINDEX from header 0;
  // false after reporting when that header cannot be read.
  bool resolve_section_counts();
  // shoff + index * header size, reporting an index outside the table.
  uint64_t section_header_offset(unsigned shndx);
  // The whole header; the field readers below check the index under
  // their own names.
  elf::Shdr section_header(unsigned shndx) { return checked_header(shndx, "section_header"); }
  uint32_t section_type(unsigned shndx) { return checked_header(shndx, "section_type").sh_type; }
  // (sh_offset, sh_size).
  std::pair<uint64_t, uint64_t> section_contents(unsigned shndx) {
    elf::Shdr h = checked_header(shndx, "section_contents");
    return {h.sh_offset, h.sh_size};
  }
  Address section_size(unsigned shndx) {
    return static_cast<Address>(checked_header(shndx, "section_size").sh_size);
  }
  Address section_flags(unsigned shndx) {
    return static_cast<Address>(checked_header(shndx, "section_flags").sh_flags);
  }
  Address section_addr(unsigned shndx) {
    return static_cast<Address>(checked_header(shndx, "section_addr").sh_addr);
  }
  uint32_t section_link(unsigned shndx) { return checked_header(shndx, "section_link").sh_link; }
  uint32_t section_info(unsigned shndx) { return checked_header(shndx, "section_info").sh_info; }
  Address section_addralign(unsigned shndx) {
    return static_cast<Address>(checked_header(shndx, "section_addralign").sh_addralign);
  }
  // The name from the section-name table; empty after reporting a name
  // outside the table or without its terminator.
  std::string section_name_string(unsigned shndx);
  // A view of the contents (size in *length), never null for an empty or
  // SHT_NOBITS section; null after reporting contents outside the file.
  const unsigned char* section_contents_view(unsigned shndx, uint64_t* length, bool cache);
  unsigned adjust_section_index(unsigned index) {
    if (index < elf::SHN_LORESERVE) return index;
    resolve_section_counts();
    return index + large_offset_;
  }
  uint64_t shoff() const { return shoff_; }
  unsigned shnum() {
    resolve_section_counts();
    return shnum_;
  }
  unsigned shstrndx() {
    resolve_section_counts();
    return shstrndx_;
  }
  int large_offset() const { return large_offset_; }

 private:
  elf::Shdr checked_header(unsigned shndx, const char* operation);
  vantor::Object* object_;
  uint64_t shoff_;
  unsigned shnum_;
  unsigned shstrndx_;
  int large_offset_ = 0;
  bool resolved_ = false;
};

// Checks e_ident; false with the message text when it is not usable.
bool check_elf_header(const unsigned char* p, uint64_t n, int* size, bool* big,
                      std::string* error);

}  // namespace tessra

namespace vantor {

template <int size, bool big>
class Sized_relobj_file : public Sized_relobj<size, big> {
 public:
  using Records = elf::Records<size, big>;
  using Sizes = elf::Sizes<size>;
  using Address = typename Local_symbol_value<size>::Address;
  static constexpr unsigned shdr_size = Sizes::shdr;
  static constexpr unsigned sym_size = Sizes::sym;

  Sized_relobj_file(const std::string& name, Input_file* input, int64_t offset,
                    const elf::Ehdr& ehdr);
  ~Sized_relobj_file() override;

  int elfsize() const override { return size; }
  bool is_big_endian() const override { return big; }

  void load_section_count();
  void do_read_symbols(Read_symbols_result* rd) override;
  void do_layout(Global_symbol_table* symtab, Output_layout* layout,
                 Read_symbols_result* rd) override;
  void do_add_symbols(Global_symbol_table* symtab, Read_symbols_result* rd,
                      Output_layout* layout) override;
  Member_inclusion do_should_include_member(Global_symbol_table* symtab, Output_layout* layout,
                                            Read_symbols_result* rd, std::string* why) override;
  void do_for_all_global_symbols(Read_symbols_result* rd, Symbol_visitor_base* v) override;
  const unsigned char* do_section_contents(unsigned shndx, uint64_t* length, bool cache) override;
  elf::Shdr do_section_header(unsigned shndx) override;
  uint64_t do_section_flags(unsigned shndx) override;
  std::string do_section_name(unsigned shndx) override;
  Extended_shndx_table* do_initialize_xindex() override;
  void do_get_global_symbol_counts(const Global_symbol_table* symtab, size_t* defined,
                                   size_t* used) const override;

  // Members of the kinds above, used here without a qualifier.
  using Sized_relobj<size, big>::compressed_sections;
  using Sized_relobj<size, big>::folded_into;
  using Sized_relobj<size, big>::input_file;
  using Sized_relobj<size, big>::is_icf_text_name;
  using Sized_relobj<size, big>::local_symbol;
  using Sized_relobj<size, big>::local_values_;
  using Sized_relobj<size, big>::merge_map_;
  using Sized_relobj<size, big>::new_relocatable_relocs;
  using Sized_relobj<size, big>::note_icf_text_section;
  using Sized_relobj<size, big>::note_split_stack_section;
  using Sized_relobj<size, big>::offset;
  using Sized_relobj<size, big>::output_sections_;
  using Sized_relobj<size, big>::pass_two_removes;
  using Sized_relobj<size, big>::placed_first_;
  using Sized_relobj<size, big>::placed_in_first_pass;
  using Sized_relobj<size, big>::range_in_file;
  using Sized_relobj<size, big>::relocatable_relocs;
  using Sized_relobj<size, big>::relocs_must_follow_;
  using Sized_relobj<size, big>::report_error;
  using Sized_relobj<size, big>::resolve_extended_shndx;
  using Sized_relobj<size, big>::section_bytes;
  using Sized_relobj<size, big>::section_name_always_kept;
  using Sized_relobj<size, big>::section_offsets_;
  using Sized_relobj<size, big>::set_compressed_sections;
  using Sized_relobj<size, big>::set_shnum;
  using Sized_relobj<size, big>::set_xindex;
  using Sized_relobj<size, big>::shnum;
  using Sized_relobj<size, big>::take_warning_section;
  using Sized_relobj<size, big>::uncompressed_section_bytes;
  using Sized_relobj<size, big>::uses_split_stack;
  Sized_relobj_file* do_as_sized_relobj_file() override { return this; }
  const Sized_relobj_file* do_as_sized_relobj_file() const override { return this; }
  void set_output_section_offset(unsigned shndx, uint64_t offset) override {
    set_section_offset(shndx, offset);
  }
  // Local values are input values until the symbol table is made.
  bool local_symbols_finalized() const { return local_symbols_finalized_; }
  unsigned local_symbol_count() const override { return local_symbol_count_; }
  unsigned output_local_symbol_count() const override { return output_local_symbol_count_; }
  unsigned output_local_dynsym_count() const { return output_local_dynsym_count_; }
  void do_count_local_symbols(String_intern_pool* pool, String_intern_pool* dynpool) override;
  void do_merge_local_symbol_names(const String_intern_pool* own, String_intern_pool* pool,
                                   const String_intern_pool* own_dyn, String_intern_pool* dynpool,
                                   std::vector<String_intern_pool::Key>* keys) override;
  unsigned do_finalize_local_symbols(unsigned index, uint64_t offset,
                                     Global_symbol_table* symtab) override;
  unsigned do_renumber_local_symbols(unsigned index, uint64_t offset) override;
  unsigned do_set_local_dynsym_indexes(unsigned index) override;
  unsigned do_set_local_dynsym_offset(uint64_t offset) override;
  void write_local_symbols(Output_image_file* of, const String_intern_pool* pool,
                           const String_intern_pool* dynpool, Output_symtab_xindex* xindex,
                           Output_symtab_xindex* dynxindex, uint64_t symtab_offset) override;
  // The local entries of the input's symbol table and its name table (up
  // to the last terminator) as the count read them, kept until the table
  // is written; false when the count read none.  With them, the name
  // table's index and header.
  bool counted_local_input(const unsigned char** symbols, const unsigned char** names,
                           uint64_t* names_size, unsigned* strndx, elf::Shdr* strtab) const;
  void do_layout_deferred_sections(Output_layout* layout) override;
  void do_read_relocs(Reloc_section_set* set) override;
  void do_select_scanned_relocs(Global_symbol_table* symtab, Reloc_section_set* set) override;
  void do_gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout,
                            Reloc_section_set* set) override;
  void do_scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                      Reloc_section_set* set) override;
  void do_relocate(Global_symbol_table* symtab, Output_layout* layout,
                   Output_image_file* of) override;
  // Relocates every section; back ends extend it with their own work.
  virtual void do_relocate_sections(Global_symbol_table* symtab, Output_layout* layout,
                                    const unsigned char* headers, Output_image_file* of,
                                    Output_view_table* views);
  // Relocates the sections whose relocation sections are in [first, last].
  void relocate_section_range(Global_symbol_table* symtab, Output_layout* layout,
                              const unsigned char* headers, Output_image_file* of,
                              Output_view_table* views, unsigned first, unsigned last);
  // Split-stack adjustment of an executable section about to be relocated:
  // each function that calls code without split-stack support is handed
  // to the target, which may ask for some of its calls to go elsewhere.
  void split_stack_adjust(Global_symbol_table* symtab, const unsigned char* headers,
                          unsigned shndx, unsigned reloc_type, const unsigned char* relocs,
                          size_t reloc_count, unsigned char* view, uint64_t view_size,
                          std::unique_ptr<Reloc_symbol_overrides>* overrides);
  // Start offset -> size of the functions the symbol table defines in a
  // section.
  using Function_extent_map = std::map<uint32_t, uint32_t>;
  void find_functions(const unsigned char* headers, unsigned shndx, Function_extent_map* map);
  // The view of a section of the object being relocated.
  unsigned char* do_get_output_view(unsigned shndx, uint64_t* view_size) const;
  // Around relocating the object: the merged-section values' caches.
  void map_merged_local_values() {
    for (unsigned i = 1; i < local_symbol_count_; ++i)
      local_values_[i].initialize_input_to_output_map(this);
  }
  void release_merged_local_maps() {
    for (unsigned i = 1; i < local_symbol_count_; ++i)
      local_values_[i].free_input_to_output_map();
  }

  // Takes a local symbol that the count gave a .symtab entry out again (a
  // back end merged its place away after the count).
  void drop_counted_local_symbol(unsigned i) {
    Local_symbol_value<size>& lv = local_symbol(i);
    if (lv.symtab_index() != 0 && lv.symtab_index() != Local_symbol_value<size>::must_have_entry)
      return;
    lv.drop_output_symtab_entry();
    --output_local_symbol_count_;
  }
  unsigned symtab_shndx() const { return symtab_shndx_; }
  unsigned elf_file_type() const { return e_type_; }
  size_t symbol_count() const { return local_symbol_count_ + symbols_.size(); }
  Global_symbol* global_symbol(unsigned symndx) const {
    if (symndx < local_symbol_count_) return nullptr;
    vantor_assert(symndx - local_symbol_count_ < symbols_.size());
    return symbols_[symndx - local_symbol_count_];
  }
  const std::vector<Global_symbol*>& global_symbols() const { return symbols_; }
  // Whether some global symbols could not be read (each was reported): the
  // object's relocations are then neither read nor applied, as what they
  // refer to is unknown.
  bool symbols_incomplete() const { return symbols_incomplete_; }
  const std::vector<Global_symbol*>* do_get_global_symbols() const override { return &symbols_; }
  bool kept_comdat_section(unsigned shndx, Relobj** object, unsigned* kept_shndx) const;
  unsigned discarded_eh_frame_shndx() const { return discarded_eh_frame_shndx_; }
  tessra::Elf_reader<size, big>& elf_reader() { return reader_; }

  bool find_enclosing_symbol(unsigned shndx, uint64_t offset, std::string* file,
                             std::string* symbol, int* type);

  // Value and section of a symbol read from the file (the back ends' raw
  // lookup); the index must be inside the symbol table.
  unsigned symbol_section_and_value(unsigned symndx, Address* value, bool* is_ordinary);
  // The output address of the kept copy of a discarded COMDAT member.
  uint64_t kept_section_address(unsigned shndx, bool* found) const;
  uint64_t do_section_entsize(unsigned shndx) const;
  uint64_t do_output_section_address(unsigned shndx);

  // Where the object's first local symbol lies in the contents of .symtab.
  int64_t local_symbols_file_offset() const { return local_symbol_offset_; }

  // Where an input section lands in its output section (a back end that
  // orders an output section again moves it).
  void set_section_offset(unsigned shndx, uint64_t offset);
 private:
  enum Final_value_status { CFLV_OK, CFLV_ERROR, CFLV_DISCARDED };

  // Where the bytes are not at hand (no file image), the sections are read
  // into their views, or only listed in DEFERRED, in file order, when given.
  void write_sections(Output_layout* layout, const unsigned char* headers,
                      Output_image_file* of, Output_view_table* views,
                      std::vector<Read_span>* deferred);
  // Whether two sections, or a section and the section headers, share
  // bytes of the file (no compiler makes such a file).
  bool file_ranges_overlap(const unsigned char* headers, unsigned count);
  void emit_relocs_scan(Global_symbol_table* symtab, Output_layout* layout,
                        const unsigned char* local_symbols, const Reloc_section_entry& entry);
  bool read_section_headers_and_names(Read_symbols_result* rd);
  void locate_symbol_table(const unsigned char* headers);
  bool do_scan_special_sections(Read_symbols_result* rd);
  void base_read_symbols(Read_symbols_result* rd);
  void hash_global_names(Read_symbols_result* rd);
  __attribute__((always_inline)) elf::Shdr header_from(const unsigned char* headers,
                                                      unsigned shndx) const {
    return Records::shdr(headers + uint64_t{shndx} * shdr_size);
  }
  bool decide_section_group(Global_symbol_table* symtab, Output_layout* layout, unsigned shndx,
                            const unsigned char* headers, const char* names, size_t names_size,
                            std::vector<bool>* omit);
  bool decide_linkonce_section(Output_layout* layout, unsigned shndx, const char* name,
                               const elf::Shdr& shdr);
  void record_kept_comdat_section(unsigned shndx, Relobj* kept, unsigned kept_shndx) {
    kept_comdat_.emplace(shndx, Kept_comdat_entry{kept, kept_shndx});
  }
  Output_section* record_section_layout(Output_layout* layout, unsigned shndx, const char* name,
                                        const elf::Shdr& shdr, unsigned reloc_shndx,
                                        unsigned reloc_type);
  // Whether placing the unallocated debugging section gives no message.
  bool places_quietly(unsigned shndx, const char* name, const elf::Shdr& shdr);
  void forget_first_pass_placements() override;
  void drop_saved_section_data() override { saved_.reset(); }
  bool dropped_outside_file(unsigned shndx, const elf::Shdr& shdr);
  void layout_eh_frame_section(Output_layout* layout, unsigned shndx, const elf::Shdr& shdr,
                               unsigned reloc_shndx, unsigned reloc_type);
  static bool is_eh_frame_header(const elf::Shdr& shdr) {
    return (shdr.sh_type == elf::SHT_PROGBITS || shdr.sh_type == elf::SHT_X86_64_UNWIND) &&
           (shdr.sh_flags & elf::SHF_ALLOC) != 0;
  }
  bool has_eh_frame_section(const unsigned char* headers, const char* names, size_t names_size);
  Final_value_status compute_final_local_value(unsigned symndx, Local_symbol_value<size>* lv,
                                               bool relocatable);
  // The symbol's final value; whether it takes a .symtab entry.
  bool finalize_local_value(unsigned symndx, Local_symbol_value<size>* lv, bool relocatable);
  // A section header read without mapping the file; false when it is not
  // plainly in range (the mapped read reports it).
  bool read_header_unmapped(unsigned shndx, elf::Shdr* out);
  // The entries and names come back copied when read plainly, else in the
  // file's view (the names copied only if they are needed after the count).
  void read_local_symbol_input(const elf::Shdr& symtab, bool plain,
                               const unsigned char** symbols, const unsigned char** names,
                               uint64_t* names_size);
  // Where the keys go in local_input_: after the entries, where it holds them.
  uint64_t local_input_keys_offset() const {
    return local_input_symbols_ != nullptr ? uint64_t{local_symbol_count_} * sym_size : 0;
  }
  // Where the names go in local_input_: after the entries and the keys.
  uint64_t local_input_names_offset() const {
    return local_input_keys_offset() + uint64_t{local_symbol_count_} * sizeof(uint32_t);
  }
  // The block for the keys (cleared), the entries before them where
  // `with_symbols`, and this many bytes of names.
  void make_local_input(bool with_symbols, uint64_t names_bytes);
  // The block again, with a copy of these names.
  void copy_local_input_names(const unsigned char* names, uint64_t names_size);
  // The contents (size in *length; none for SHT_NOBITS), or null after
  // reporting when they lie outside the file.
  const unsigned char* checked_contents(const elf::Shdr& shdr, unsigned shndx, bool aligned,
                                        bool cache, bool report, uint64_t* length);

  tessra::Elf_reader<size, big> reader_;
  unsigned e_type_;
  unsigned symtab_shndx_ = invalid_index;
  unsigned local_symbol_count_ = 0;
  unsigned output_local_symbol_count_ = 0;
  unsigned output_local_dynsym_count_ = 0;
  std::vector<Global_symbol*> symbols_;
  bool symbols_incomplete_ = false;
  size_t defined_count_ = 0;
  int64_t local_symbol_offset_ = 0;
  int64_t local_dynsym_offset_ = 0;
  // What counted_local_input returns, in one block made once (with
  // threads, every block more queues on the heap): the entries when they
  // were read plainly, the keys below, then the names when they were read
  // plainly or .dynsym has locals.  Kept until the table is written.
  // Entries read through the file's mapping are not copied: the table is
  // written from the mapping again.
  std::unique_ptr<unsigned char[]> local_input_;
  const unsigned char* local_input_symbols_ = nullptr;
  const unsigned char* local_input_names_ = nullptr;
  uint64_t local_input_names_size_ = 0;
  // By local symbol index, the key of the symbol's .symtab name in the
  // pool the count used, then in the output's pool once merged (0: none).
  uint32_t* local_name_keys_ = nullptr;
  unsigned local_name_key_count_ = 0;
  unsigned local_input_strndx_ = 0;
  elf::Shdr local_input_strtab_{};
  std::vector<std::unique_ptr<Merged_section_value<size>>> merged_values_;
  std::map<unsigned, Kept_comdat_entry> kept_comdat_;
  bool has_eh_frame_ = false;
  unsigned discarded_eh_frame_shndx_ = invalid_index;
  bool deferred_layout_ = false;
  std::vector<Deferred_section_layout> deferred_layouts_;
  std::vector<Deferred_section_layout> deferred_reloc_layouts_;
  std::unique_ptr<Saved_symbol_data> saved_;
  bool local_symbols_finalized_ = false;
  Output_view_table* active_output_views_ = nullptr;
  // The object's mapped bytes while it is relocated.
  const unsigned char* file_image_ = nullptr;
};

// The compressed sections of an object (relocatable or shared), from its
// section headers and names; with decompress_early, the sections that are
// read before the relocations are decompressed at once.
template <int size, bool big>
Compressed_section_table* build_compressed_section_table(Object* object,
                                                         const unsigned char* headers,
                                                         unsigned shnum, const char* names,
                                                         size_t names_size,
                                                         bool decompress_early);
template <int size, bool big>
inline Compressed_section_table* build_compressed_section_table(
    Sized_relobj_file<size, big>* object, const unsigned char* headers, unsigned shnum,
    const char* names, size_t names_size, bool decompress_early) {
  return build_compressed_section_table<size, big>(static_cast<Object*>(object), headers, shnum,
                                                   names, names_size, decompress_early);
}

class Incremental_update;

// The link's objects, in input order.
class Input_object_list {
 public:
  Input_object_list();
  ~Input_object_list();
  // `serial` is the command-line input argument the object came from (0
  // for a member, which takes its archive's); `script` the incremental
  // record of the linker script that named it, if one did.
  bool add_object(Object* object, uint32_t serial = 0, Incremental_input_entry* script = nullptr);
  // Incremental linking records each input added.
  void set_incremental_log(Incremental_input_log* log) { incremental_log_ = log; }
  Incremental_input_log* incremental_log() const { return incremental_log_; }
  // An incremental update run through the link's phases, or null.
  void set_incremental_update(std::unique_ptr<Incremental_update> update);
  Incremental_update* incremental_update() const { return incremental_update_.get(); }
  void begin_archive(Archive* archive);
  void end_archive(Archive* archive);
  // An archive begun but given up before any member was added (an
  // incompatible one met while searching for a library).
  void abandon_archive(Archive* archive);
  const Cross_reference* cross_reference() const { return cref_.get(); }
  // After every input is read: whether each shared object needs libraries
  // that are not part of the link.
  void check_needed_libraries();
  const std::vector<Relobj*>& relobjs() const { return relobjs_; }
  const std::vector<Dynobj*>& dynobjs() const { return dynobjs_; }

 private:
  bool wants_cross_reference() const;
  std::vector<Relobj*> relobjs_;
  std::vector<Dynobj*> dynobjs_;
  std::unordered_map<std::string, Dynobj*> sonames_;
  std::unique_ptr<Cross_reference> cref_;
  Incremental_input_log* incremental_log_ = nullptr;
  std::unique_ptr<Incremental_update> incremental_update_;
};

// A place in an input section in the user's terms: file and line, else
// object, source file and enclosing symbol, else object, section and offset.
std::string describe_reloc_location(Relobj* object, unsigned data_shndx, uint64_t offset);

// Views up to 64 bytes at the offset; whether they start with the ELF magic.
bool probe_elf_header(Input_file* input, int64_t offset, const unsigned char** bytes,
                      uint64_t* count);
// Makes the object for the file at the offset; null after reporting (or
// silently with *unconfigured set for a file of another target).
Object* make_elf_object(const std::string& name, Input_file* input, int64_t offset,
                        const unsigned char* bytes, uint64_t count, bool* unconfigured);
// The default object factory of the targets.
template <int size, bool big>
Object* make_sized_elf_object(const std::string& name, Input_file* input, int64_t offset,
                              const elf::Ehdr& ehdr);

}  // namespace vantor

#endif
