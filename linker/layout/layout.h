// The output layout: chooses output sections for input sections, makes the
// linker's own sections, attaches allocated sections to program segments,
// assigns every address and file offset, and writes the output.
#ifndef VANTOR_LAYOUT_H
#define VANTOR_LAYOUT_H

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <tuple>
#include <vector>

#include "elf/elf.h"
#include "output.h"
#include "segments.h"
#include "stringpool.h"
#include "vantor.h"

namespace vantor {

class Object;
class Relobj;
class Script_settings;
class Input_object_list;
class Global_symbol_table;
class Global_symbol;
class Map_file_writer;
class Incremental_input_log;
class Incremental_binary;
class Output_image_file;
class Target;
class Task;
class Drelm_index;
class Output_versions;
class Output_data_reloc_generic;
class Relocatable_reloc_plan;
class Eh_frame;
class Eh_frame_hdr;


// The place of an allocated output section inside its load segment.
enum Section_order_class {
  SO_UNSET, SO_INTERP, SO_NOTE_RO, SO_DYNAMIC_INFO, SO_DYN_RELOCS, SO_PLT_RELOCS, SO_INIT,
  SO_PLT, SO_TEXT_HOT, SO_TEXT, SO_TEXT_STARTUP, SO_TEXT_EXIT, SO_TEXT_UNLIKELY, SO_FINI,
  SO_RODATA, SO_EH_FRAME, SO_TLS_DATA, SO_TLS_BSS, SO_RELRO_LOCAL, SO_RELRO, SO_RELRO_LAST,
  SO_DATA_FIRST, SO_DATA, SO_DATA_LARGE, SO_NOTE_RW, SO_DATA_SMALL, SO_BSS_SMALL, SO_BSS,
  SO_BSS_LARGE,
};

// The COMDAT and linkonce signature record that decides which copy of a
// group or linkonce section is kept.
class Kept_section {
 public:
  Relobj* object = nullptr;
  unsigned shndx = 0;
  bool is_comdat = false;
  bool is_group_name = false;
  struct Member {
    unsigned shndx;
    uint64_t size;
  };
  std::map<std::string, Member> members;
  uint64_t linkonce_size = 0;
  void add_comdat_section(const std::string& name, unsigned shndx, uint64_t size) {
    vantor_assert(is_comdat);
    members.emplace(name, Member{shndx, size});
  }
  void set_linkonce_size(uint64_t size) {
    vantor_assert(!is_comdat);
    linkonce_size = size;
  }
};

// The output value (final once the symbol table is finalized) and size of
// a global.
uint64_t symbol_output_value(const Global_symbol* symbol);
uint64_t symbol_output_size(const Global_symbol* symbol);
// The globals an object defines in one of its sections, in symbol order,
// with their output values.
std::vector<std::pair<const Global_symbol*, uint64_t>> defined_symbols_in(Relobj* object,
                                                                           unsigned shndx);

// Flags of the output section for an input section's flags.
uint64_t output_section_flags(uint64_t input_flags);
// The output name of an input section of `object` (may be null) without a
// script.
std::string default_output_section_name(const Relobj* object, const char* name);
uint32_t segment_flags_for_section(uint64_t flags);

// With --debug=relaxation: the addresses, sizes and offsets of the
// sections after the first pass, which a second pass must reproduce.
class Relaxation_state_check {
 public:
  void record_sections(const std::vector<Output_section*>& sections);
  void verify_sections(const std::vector<Output_section*>& sections) const;

 private:
  struct Section_info {
    const Output_section* section;
    uint64_t address;
    uint64_t data_size;
    uint64_t offset;
  };
  static Section_info info_of(const Output_section* os);
  std::vector<Section_info> infos_;
};

class Output_layout {
 public:
  explicit Output_layout(Script_settings* settings);
  ~Output_layout();
  Output_layout(const Output_layout&) = delete;
  Output_layout& operator=(const Output_layout&) = delete;

  Script_settings* script_settings() const { return script_settings_; }
  Incremental_input_log* incremental_log() const { return incremental_log_; }
  // .symtab once created, the pool of its names, and its extended indexes.
  Output_section* symtab_section() const { return symtab_section_; }
  const String_intern_pool* symbol_names() const { return symbol_names_.get(); }
  Output_symtab_xindex* symtab_xindex() { return &symtab_xindex_; }
  void set_incremental_log(Incremental_input_log* log) { incremental_log_ = log; }
  // The five sections of the incremental information, outside the
  // segments: inputs, symbol chains, relocations, GOT and PLT owners, and
  // their string table.
  void add_incremental_sections(Output_section_data* inputs, Output_section_data* symtab,
                                Output_section_data* relocs, Output_section_data* got_plt,
                                Output_section_data* strtab, uint64_t reloc_entsize);
  // An incremental update: takes the base, whose file's free list starts
  // as the whole file and may grow at its end.  The finishing of the
  // layout then keeps the base's program headers and restored sections
  // where they are and places the rest from the free lists, and the
  // output starts from the base's bytes.
  void attach_incremental_base(Incremental_binary* base);
  Incremental_binary* incremental_base() const { return incremental_base_; }
  // The base's section of this header (name null when it has none)
  // restored at its old place and size with a free list of its own that
  // may not grow, its file range taken out of the file's free list; null
  // for a section an update does not place into.  It is the section that
  // input sections and linker-made data of its name and kind go to, and
  // they take their places from its free list.
  Output_section* restore_output_section_from_base(const char* name, const elf::Shdr& shdr);
  // Each section header of the base in turn, with what was restored of it:
  // an update numbers its sections as the base did, so that what the base
  // recorded by section index stands.
  void note_base_section_header(const char* name, uint32_t type, Output_section* restored);
  // The free ranges of the file of an update.
  Free_list* incremental_free_list() { return &incremental_free_list_; }
  // An update: a place of `size` bytes at a multiple of `align`, at or
  // after `minimum`, taken from the file's free list, which grows at the
  // end of the file.  `section` names the section the place is for, null
  // for the section header table, and `symbol_table` says it is the link's
  // symbol table; where none is left the link ends with exit status 2.
  uint64_t take_incremental_file_space(uint64_t size, uint64_t align, uint64_t minimum,
                                       const char* section, bool symbol_table = false);

  // ---- placing input sections
  template <int size, bool big>
  Output_section* place_input_section(Relobj* object, unsigned shndx, const char* name,
                                      const elf::Shdr& shdr, unsigned reloc_shndx,
                                      unsigned reloc_type, int64_t* offset);
  // An allocated .eh_frame input: its entries go to the one frame data
  // (-1 in *offset) unless it cannot be read, when it is copied as it is.
  // `symbols` is the object's whole symbol table, `names` its string table.
  template <int size, bool big>
  Output_section* layout_eh_frame(Relobj* object, const unsigned char* symbols,
                                  uint64_t symbols_size, const unsigned char* names,
                                  uint64_t names_size, unsigned shndx, const elf::Shdr& shdr,
                                  unsigned reloc_shndx, unsigned reloc_type, int64_t* offset);
  Eh_frame* eh_frame_data() const { return eh_frame_data_; }
  // The output relocation section of -r and --emit-relocs for an input
  // relocation section; its records are planned in `plan`.
  Output_section* layout_reloc(Relobj* object, unsigned shndx, const elf::Shdr& shdr,
                               Output_section* target_section, Relocatable_reloc_plan* plan);
  // -r: the output group of a kept input group (COMDAT or not) with its
  // signature and members (input section indexes).
  Output_section* layout_group(Global_symbol_table* symtab, Relobj* object,
                               const char* group_name, const std::string& signature,
                               const elf::Shdr& shdr, uint32_t flags,
                               std::vector<unsigned> members);
  // Once the symbols are resolved: each group's sh_info symbol.
  void resolve_group_signature_symbols(Global_symbol_table* symtab);
  bool register_kept_section(const std::string& signature, Relobj* object, unsigned shndx,
                             bool is_comdat, bool is_group_name, Kept_section** kept);
  // Whether the SECTIONS clause keeps the input section with KEEP (a root
  // of section garbage collection).
  bool script_keeps_input_section(Relobj* object, const char* name) const;
  // Readies that question for input objects asking at once.
  void prepare_script_keep();
  // --drelm-index: feeds one .debug_info or .debug_types input section to
  // the debugger index, made with its output section on first use.
  void scan_for_drelm_index(bool is_type_unit, Relobj* object, unsigned shndx);
  const Drelm_index* drelm_index() const { return drelm_index_; }
  // Whether that .ctors or .dtors input went into .init_array or
  // .fini_array, which run their words in the opposite order.
  bool ctors_section_goes_to_init_array(const Relobj* object, unsigned shndx) const {
    return ctors_in_init_array_.count({object, shndx}) != 0;
  }
  void note_stack_section_flags(bool seen, uint64_t flags, Object* object);

  // The inputs named on the command line, and the objects laid out so far
  // in this pass: a list that grows with every object takes its likely
  // final size early.  (The second of two passes counts from the start.)
  void set_input_file_count(size_t n) { input_file_count_ = n; }
  void note_object_laid_out() { ++objects_laid_out_; }
  void begin_second_layout_pass() { objects_laid_out_ = 0; }
  // The command-line serial of the input the input chain lays out last,
  // for the readers ahead of it to see how far behind it is.
  void note_input_laid_out(uint32_t serial) {
    input_serial_laid_out_.store(serial, std::memory_order_relaxed);
  }
  uint32_t input_serial_laid_out() const {
    return input_serial_laid_out_.load(std::memory_order_relaxed);
  }

  // With --gc-sections or --icf and threads the first layout pass also
  // places the unallocated debugging sections, which neither removes, for
  // as long as that cannot show in the output: until an input could share
  // their output sections with an allocated one or give a message where the
  // second pass would.  The output sections so made join the list when the
  // second pass reaches the input that made them.
  bool places_debug_sections_early() const { return early_debug_; }
  void stop_placing_debug_sections_early() { early_debug_ = false; }
  // Whether the first pass placed every debugging section (and some).
  bool placed_all_debug_sections_early() const { return early_debug_ && placed_debug_early_; }
  void hold_new_sections(Relobj* object, unsigned shndx) {
    placed_debug_early_ = true;
    if (early_objects_.empty() || early_objects_.back() != object) early_objects_.push_back(object);
    holding_object_ = object;
    holding_shndx_ = shndx;
  }
  void end_holding_new_sections() { holding_object_ = nullptr; }
  // The second pass at that input section: the sections held up to it
  // join the list (all of them at the end of the pass).
  void release_held_sections(const Relobj* object, unsigned shndx) {
    while (held_next_ < held_sections_.size() && held_sections_[held_next_].object == object &&
           held_sections_[held_next_].shndx <= shndx)
      section_list_.push_back(held_sections_[held_next_++].os);
  }
  // Whether any section waits to join the list (none without threads).
  bool holds_sections() const { return held_next_ < held_sections_.size(); }
  void release_all_held_sections() {
    while (held_next_ < held_sections_.size())
      section_list_.push_back(held_sections_[held_next_++].os);
  }
  // A SECTIONS clause read after some objects were laid out (which a link
  // with collection allows) applies to their debugging sections too: what
  // the first pass placed of them is dropped, and the second pass places
  // every debugging section under the clause.
  void forget_early_debug_sections();
  size_t expected_list_size(size_t size) const {
    if (objects_laid_out_ == 0 || input_file_count_ <= objects_laid_out_) return 0;
    return size * std::min<size_t>(input_file_count_ / objects_laid_out_ + 1, 8);
  }

  // ---- output sections
  Output_section* choose_output_section(Relobj* object, const char* name, uint32_t type,
                                        uint64_t flags, bool is_input_section,
                                        Section_order_class order, bool is_relro);
  Output_section* find_or_create_output_section(std::string_view name, uint32_t type,
                                                uint64_t flags, Section_order_class order,
                                                bool is_relro);
  Output_section* place_output_section_data(const char* name, uint32_t type, uint64_t flags,
                                            Output_section_data* data, Section_order_class order,
                                            bool is_relro);
  // The back end's entries of .dynamic for its PLT and dynamic relocation
  // data (each counted when it sits in an output section).
  void add_target_dynamic_tags(bool use_rel, const Output_data* plt_got,
                               const Output_data* plt_rel,
                               const Output_data_reloc_generic* dyn_rel, bool add_debug,
                               bool dynrel_includes_plt);
  void add_target_dynamic_value(int64_t tag, uint64_t value);
  // An entry whose value the back end computes when .dynamic is written.
  void add_target_dynamic_custom(int64_t tag);
  // An entry holding the address of a place inside data.
  void add_target_dynamic_address(int64_t tag, const Output_data* data, uint64_t offset);
  // An entry holding the distance from itself to a place inside data.
  void add_target_dynamic_address_from_entry(int64_t tag, const Output_data* data,
                                             uint64_t offset);
  // Unwind information for a PLT: a CIE and an FDE (each from the byte after
  // its length and id; the FDE's pc begin and range are filled in).
  void add_plt_unwind_info(const Output_data* plt, const unsigned char* cie, size_t cie_size,
                           const unsigned char* fde, size_t fde_size);

  // The layout keeps the data for the rest of the link; returns it.
  Output_section_data* add_owned_data(Output_section_data* data) {
    owned_data_.emplace_back(data);
    return data;
  }
  Output_section* output_section_by_name(const std::string& name) const;
  Output_section* find_section(const std::string& name) const { return output_section_by_name(name); }
  Program_segment* segment_by_type_and_flags(uint32_t type, uint32_t set, uint32_t clear) const;
  // __start_NAME and __stop_NAME around each output section whose name is
  // a C identifier, for the references that ask for them.
  void define_start_stop_symbols(Global_symbol_table* symtab) const;
  // The standard symbols of sections (__init_array_start, etext, ...) and
  // the __start_/__stop_ ones, once the input sections are placed and
  // before relocations are scanned.
  void define_standard_symbols(Global_symbol_table* symtab) const;
  Program_segment* tls_segment() const { return tls_segment_; }
  // Some code uses the initial-exec or local-exec TLS model.
  void set_has_static_tls() { has_static_tls_ = true; }
  bool has_static_tls() const { return has_static_tls_; }
  // The RELRO segment reaches this many bytes past its last section, into
  // data a back end protects after the loader has written it.
  void extend_relro_by(uint64_t bytes) { relro_extension_ += bytes; }
  // For the SECTIONS clause: data it makes in one layout pass, the
  // segments it cuts, and the segment count it expects to make.
  void add_script_data(Output_section_data* data) { pass_output_data_.emplace_back(data); }
  Program_segment* make_script_segment(uint32_t type, uint32_t flags) {
    return make_output_segment(type, flags);
  }
  void collect_allocated_sections(std::vector<Output_section*>* sections) const;
  size_t predicted_segment_count() const;
  bool has_sections_clause() const;
  // A section of the SECTIONS clause that no input section made.
  Output_section* new_output_section_for_script(const std::string& name, bool noload);
  // Every output section, in creation order.
  const std::vector<Output_section*>& section_list() const { return section_list_; }
  const std::vector<Output_section*>& unattached_sections() const { return unattached_; }
  const std::vector<Program_segment*>& segments() const { return segment_list_; }
  bool any_stack_note_missing() const { return stack_note_missing_; }
  bool any_executable_stack() const { return executable_stack_; }

  // ---- finalize and write
  // Assigns every address and offset; returns the output file size.
  uint64_t finalize_layout(Input_object_list* objects, Global_symbol_table* symtab, Task* task);
  // Relaxation passes.
  void save_relaxation_state();
  void reset_for_relaxation_pass();
  void restore_segment_states();
  bool relaxation_state_saved() const { return relaxation_state_saved_; }
  // Prints the map file's layout part and opens the output, which the
  // write tasks and the objects' relocation tasks then fill.
  void begin_output(Input_object_list* objects, Map_file_writer* map_writer);
  Output_image_file* output_file() const { return output_file_.get(); }
  // The parts the write tasks write, each its own bytes.
  void write_symbol_entries(Input_object_list* objects, Output_image_file* of);
  void write_output_sections(Output_image_file* of);
  void write_data(Output_image_file* of);
  void write_postprocessing_sections(Output_image_file* of);
  // Once every byte but the build id is written: the build id (from the
  // chunks' digests of a tree build id when given), then the file.
  void finish_output(const std::vector<unsigned char>* chunk_digests);
  // --stats: the string pools of the output, then each merged section's
  // counts.
  void report_statistics() const;
  // Section-name offsets, once .shstrtab is made.
  uint32_t section_name_offset(const std::string& name) const;
  unsigned shstrtab_index() const;
  unsigned section_header_count() const;
  uint64_t section_headers_offset() const;
  const Output_segment_headers* segment_headers() const { return segment_headers_.get(); }
  // The sections in section-header order (index 1 first).
  const std::vector<Output_section*>& sections_in_header_order() const { return header_order_; }

  // Notes: the linker-version note, the stack segment, the build-id note.
  void make_note_sections();
  Output_section* make_note_section(const char* owner, uint32_t type, const char* name,
                                    size_t descsz, bool allocated, size_t* padding);
  // Fills the build-id descriptor once every other byte is written.
  void write_build_id(Output_image_file* of,
                      const std::vector<unsigned char>* chunk_digests) const;

  // The memory map of the map file: every segment's data, then the
  // sections outside segments.
  void print_segments_and_sections(Map_file_writer* writer) const;

  // --section-ordering-file: each line a section name or pattern with the
  // 1-based order index of its line; 0 for a name no line matches.
  void load_section_ordering_file(const char* file);
  unsigned find_section_order_index(const std::string& name) const;
  // A section-ordering file was read or a plugin set an order.
  bool has_section_order() const {
    return section_ordering_specified_ || !section_order_map.empty();
  }

  // Set by plugin callbacks.
  std::map<std::pair<Relobj*, unsigned>, unsigned> section_order_map;
  bool section_ordering_requested = false;
  bool unique_segments_allowed = false;
  struct Unique_segment_request {
    const char* name;
    uint64_t flags;
    uint64_t align;
  };
  std::map<std::pair<Relobj*, unsigned>, Unique_segment_request*> section_segment_map;

  // Whether an input section of that name and kind is left out by the
  // strip options.
  static bool is_stripped_progbits(const char* name, uint64_t flags);

 private:
  Output_section* create_output_section(const std::string& name, uint32_t type, uint64_t flags,
                                        Section_order_class order, bool is_relro);
  void attach_allocated_section_to_segment(Output_section* os);
  // Sorts the input sections of the sections that ask for it: constructor
  // priorities, --sort-section=name, special text prefixes, and the
  // section-ordering file.
  void sort_input_sections();
  void link_stabs_sections();
  void sort_input_sections(Output_section* os, bool by_order_only);
  Program_segment* make_output_segment(uint32_t type, uint32_t flags);
  void make_stack_segment();
  Program_segment* find_first_load_seg();
  // Lays out the load segments from the file offset; returns the offset
  // after them.
  uint64_t set_segment_offsets(uint64_t offset, unsigned* shndx);
  uint64_t relaxation_loop_body(unsigned* shndx);
  // The standard symbols of segments (_end, etext...), once the segments
  // are in order; and the headers at the start of the file, outside the
  // segments (returns the offset after them).
  void place_segment_symbols();
  uint64_t place_headers_at_file_start();
  void discard_relaxation_state();
  uint64_t set_section_offsets(uint64_t offset);
  // ---- an incremental update (layout_segments.cc)
  // The base's program headers as the link's segments, before any
  // section is attached; the restored allocated sections join the
  // segments that hold their addresses.
  template <int size, bool big>
  void adopt_base_segments();
  void attach_restored_section(Output_section* os);
  // The segments' sections placed, each restored one where it is and the
  // others from the free list inside their load segment; returns the end
  // of the loaded part of the file.
  uint64_t set_update_segment_offsets(unsigned* shndx);
  // A place from the file's free list for data outside the segments (null
  // `section`: the section header table), where the link may not fit it
  // it ends with exit status 2.
  uint64_t place_outside_segments(Output_data* data, const char* section);
  uint64_t measure_for_update(Output_data* data);
  // An unallocated section restored from the base that input of the
  // update went to: cut after its last contents, or, when they outgrew
  // it, moved whole to a new place of the file; its old contents are
  // carried there and its unused room between contents made empty units
  // when the output starts (write_restored_sections).
  void settle_restored_section(Output_section* os);
  void write_restored_sections(Output_image_file* of);
  uint64_t entry_address(Global_symbol_table* symtab) const;
  bool is_dynamic_link(const Input_object_list* objects) const;
  Output_section* add_linker_section(const char* name, uint32_t type, uint64_t flags,
                                     Output_section_data* data, Section_order_class order);
  void create_dynamic_sections(Input_object_list* objects, Global_symbol_table* symtab);
  struct Target_dynamic_tags {
    bool given = false;
    bool use_rel = false;
    const Output_data* plt_got = nullptr;
    const Output_data* plt_rel = nullptr;
    const Output_data_reloc_generic* dyn_rel = nullptr;
    bool add_debug = false;
    bool dynrel_includes_plt = false;
  };
  void add_target_tags(const Target_dynamic_tags& tags);
  void finish_dynamic_section();
  void set_dynamic_symbol_values();
  void set_dynamic_symbol_size();
  void count_local_symbols(Input_object_list* objects, Task* task);
  void create_symtab_sections(Input_object_list* objects, Global_symbol_table* symtab);
  template <int size, bool big>
  void write_symbols(Input_object_list* objects, Output_image_file* of);
  template <int size, bool big>
  void write_section_symbols(Output_image_file* of);
  // The extended section indexes of a symbol table, once all are known.
  void write_xindex(const Output_symtab_xindex& xindex, const Output_data* data,
                    Output_image_file* of) const;

  void write_binary(Output_image_file* image);

  Script_settings* script_settings_;
  Incremental_input_log* incremental_log_ = nullptr;
  std::vector<std::unique_ptr<Output_section>> owned_sections_;
  std::vector<std::unique_ptr<Output_section_data>> owned_data_;
  Free_list incremental_free_list_;
  Incremental_binary* incremental_base_ = nullptr;
  // An update's section numbers: the base's index for a restored section
  // or for one made anew of a name and kind the base had; numbers past the
  // base's for the others.  An index of the base left without a section
  // is an empty header.
  struct Base_section_slot {
    std::string name;
    uint32_t type;
    const Output_section* restored;
    bool taken;
  };
  std::vector<Base_section_slot> base_section_slots_;
  unsigned next_new_shndx_ = 0;
  unsigned update_section_index(const Output_section* os);
  // The program header table's place in the base, and the end of the
  // loaded part of its file, which data outside the segments stays above.
  uint64_t base_phoff_ = 0;
  unsigned base_phnum_ = 0;
  uint64_t update_floor_ = 0;
  struct Moved_section {
    Output_section* os;
    uint64_t from, length;  // the base's place
  };
  std::vector<Moved_section> moved_sections_;
  struct Unused_room {
    Output_section* os;
    uint64_t start, end;
  };
  std::vector<Unused_room> unused_rooms_;
  Drelm_index* drelm_index_ = nullptr;
  std::vector<std::unique_ptr<Program_segment>> owned_segments_;
  std::vector<Output_section*> section_list_;
  struct Held_section {
    const Relobj* object;
    unsigned shndx;
    Output_section* os;
  };
  std::vector<Held_section> held_sections_;
  std::vector<Relobj*> early_objects_;  // those that placed some early
  size_t held_next_ = 0;
  const Relobj* holding_object_ = nullptr;
  unsigned holding_shndx_ = 0;
  bool early_debug_ = true;
  bool placed_debug_early_ = false;
  std::vector<Output_section*> unattached_;
  std::vector<Output_section*> header_order_;
  std::vector<Program_segment*> segment_list_;
  // The state the relaxation passes start from, and the data each pass
  // makes for itself.
  std::vector<Program_segment*> saved_segment_list_;
  std::vector<std::pair<Program_segment*, Program_segment>> saved_segments_;
  std::vector<std::unique_ptr<Output_section_data>> pass_output_data_;
  std::unique_ptr<Relaxation_state_check> relaxation_check_;
  bool relaxation_state_saved_ = false;
  // choose_output_section for a name whose length is known; its
  // characters still end with a NUL.
  Output_section* choose_output_section_for(Relobj* object, std::string_view name, uint32_t type,
                                            uint64_t flags, bool is_input_section,
                                            Section_order_class order, bool is_relro,
                                            unsigned shndx = 0);
  // ---- under a SECTIONS clause (layout_script.cc)
  // The output section the clause gives an input section or linker-made
  // section, or null when it discards it.
  Output_section* choose_script_output_section(Relobj* object, unsigned shndx,
                                               std::string_view name, uint32_t type,
                                               uint64_t flags, bool is_input_section,
                                               Section_order_class order, bool is_relro);
  // One layout pass under the clause: its address walk and segments, then
  // the file offsets.  Returns the offset after the last segment.
  uint64_t script_layout_pass(unsigned* shndx);
  std::unordered_map<std::string, Output_section*> by_key_;
  // Answers of find_or_create_output_section, each in the place its key
  // hashes to (a link has a few dozen output sections).
  struct Recent_output_section {
    std::string name;
    uint32_t type = 0;
    uint64_t flags = 0;
    Output_section* os = nullptr;
  };
  std::array<Recent_output_section, 64> recent_sections_;
  size_t input_file_count_ = 0;
  size_t objects_laid_out_ = 0;
  std::atomic<uint32_t> input_serial_laid_out_{0};
  std::unordered_set<const Output_section*> must_sort_;
  std::set<std::pair<const Relobj*, unsigned>> ctors_in_init_array_;
  std::unordered_map<std::string, unsigned> section_order_;
  std::vector<std::string> section_order_globs_;
  bool section_ordering_specified_ = false;
  std::unordered_map<std::string, Kept_section> kept_;
  // The frame data, attached to .eh_frame at the first terminator-only
  // input or after the last input; the header is written once the frames
  // are relocated.
  void attach_eh_frame_data();
  void make_eh_frame_data(Output_section* os, int size, bool big);
  Eh_frame* eh_frame_data_ = nullptr;
  Output_section* eh_frame_section_ = nullptr;
  bool eh_frame_attached_ = false;
  Output_section* eh_frame_hdr_section_ = nullptr;
  // The groups of a -r link whose signature had no global yet.
  std::vector<std::pair<Output_section*, std::string>> group_signatures_;
  std::unique_ptr<Output_file_header> file_header_;
  std::unique_ptr<Output_segment_headers> segment_headers_;
  std::unique_ptr<Output_section_headers> section_headers_;
  Output_section* shstrtab_ = nullptr;
  std::unique_ptr<String_intern_pool> section_names_;
  Program_segment* tls_segment_ = nullptr;
  Program_segment* relro_segment_ = nullptr;
  uint64_t relro_extension_ = 0;
  std::atomic<bool> has_static_tls_{false};
  Output_section_data* build_id_descriptor_ = nullptr;
  Output_section* symtab_section_ = nullptr;
  // The relocation sections of -r and --emit-relocs, linked to .symtab.
  std::vector<Output_section*> relocatable_reloc_sections_;
  std::unique_ptr<String_intern_pool> symbol_names_;
  std::unique_ptr<String_intern_pool> dynamic_names_;
  unsigned first_global_index_ = 0;
  std::vector<const Output_section*> section_symbols_;
  std::vector<const Output_section*> dynamic_section_symbols_;
  // Section indexes at or above SHN_LORESERVE of the symbols of each
  // table, and the sections that hold them (only with that many sections).
  Output_symtab_xindex symtab_xindex_;
  Output_symtab_xindex dynsym_xindex_;
  Output_section_data* symtab_shndx_data_ = nullptr;
  Output_section_data* dynsym_shndx_data_ = nullptr;
  // Dynamic linking.
  std::unique_ptr<String_intern_pool> dynpool_;
  std::unique_ptr<Output_versions> versions_;
  std::vector<Global_symbol*> dynsyms_;
  unsigned first_dynamic_global_ = 0;
  unsigned first_local_dynsym_ = 1;
  unsigned forced_local_dynsyms_ = 0;
  unsigned dynsym_count_ = 0;
  Output_section_data* dynsym_data_ = nullptr;
  Output_section* dynsym_section_ = nullptr;
  Output_section* dynamic_section_ = nullptr;
  Output_data_dynamic* dynamic_data_ = nullptr;
  Global_symbol* dynamic_symbol_ = nullptr;
  Target_dynamic_tags target_tags_;
  std::vector<std::pair<const Global_symbol*, Output_data*>> symbol_values_;
  std::vector<std::pair<int64_t, uint64_t>> target_values_;
  std::vector<int64_t> target_customs_;
  std::vector<std::tuple<int64_t, const Output_data*, uint64_t>> target_addresses_;
  std::vector<std::tuple<int64_t, const Output_data*, uint64_t>> target_addresses_from_entry_;
  Output_section* interp_section_ = nullptr;
  bool interp_warned_ = false;
  bool notes_made_ = false;
  uint64_t output_size_ = 0;
  std::unique_ptr<Output_image_file> output_file_;
  bool sections_attached_ = false;
  bool stack_note_missing_ = false;
  bool stack_note_seen_ = false;
  bool executable_stack_ = false;
  Global_symbol_table* symtab_ = nullptr;
};

}  // namespace vantor

#endif
