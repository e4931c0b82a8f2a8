// Global symbols and the global symbol table: one symbol per (name,
// version) of the link, the resolution between inputs, forwarders, weak
// alias rings, commons, forced locals and warning sections.
#ifndef VANTOR_SYMBOLS_H
#define VANTOR_SYMBOLS_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "elf/elf.h"
#include "large_blocks.h"
#include "stringpool.h"
#include "vantor.h"

namespace vantor {

class Object;
class Relobj;
class Dwarf_line_cache;
class Dynobj;
class Pluginobj;
class Output_data;
class Output_section;
class Output_layout;
class Map_file_writer;
class Program_segment;
class Global_symbol_table;
class Global_symbol;
struct Symbol_name_hash;

// Whether a relocation against the symbol (null for a local one) reports it
// as undefined.
bool should_report_undefined_symbol(const Global_symbol* symbol);
// "%s symbol '%s' is not defined locally", for a symbol of non-default
// visibility that the output cannot define.
void visibility_error(const Global_symbol* symbol);

enum Symbol_origin : uint8_t {
  ORIGIN_OBJECT = 0,
  ORIGIN_OUTPUT_DATA = 1,
  ORIGIN_SEGMENT = 2,
  ORIGIN_CONSTANT = 3,
  ORIGIN_UNDEFINED = 4,
};

enum Segment_offset_base : uint32_t { SEGMENT_START = 0, SEGMENT_END = 1, SEGMENT_BSS = 2 };

// Where a definition was made; messages name the place by it.
enum Definition_origin {
  DEFINED_IN_OBJECT,
  DEFINED_BY_COPY_RELOC,
  DEFINED_BY_DEFSYM,
  DEFINED_IN_SCRIPT,
  DEFINED_PREDEFINED,
  DEFINED_INCREMENTAL_BASE,
};
const char* definition_origin_text(Definition_origin origin, const Object* object);

// (object, section index, offset) of one definition.
struct Symbol_location {
  Object* object;
  unsigned shndx;
  uint64_t offset;
  bool operator<(const Symbol_location& o) const {
    if (object != o.object) return std::less<Object*>()(object, o.object);
    if (shndx != o.shndx) return shndx < o.shndx;
    return offset < o.offset;
  }
};

// How a relocation refers to a global symbol.
enum Reference_flags {
  ref_absolute = 1,
  ref_relative = 2,
  ref_tls = 4,
  ref_call = 8,
  ref_function_descriptor_abi = 16,
};

class Global_symbol {
 public:
  static constexpr uint32_t no_index = 0xffffffffu;

  Global_symbol() = default;
  Global_symbol(const Global_symbol&) = delete;
  Global_symbol& operator=(const Global_symbol&) = delete;
  ~Global_symbol() { release_got_offsets(); }

  const char* name() const { return name_; }
  const char* version() const { return version_; }
  Symbol_origin origin() const { return origin_; }

  Object* object() const {
    vantor_assert(origin_ == ORIGIN_OBJECT);
    return object_;
  }
  unsigned shndx(bool* is_ordinary) const {
    vantor_assert(origin_ == ORIGIN_OBJECT);
    *is_ordinary = has_ordinary_section_index_;
    return shndx_;
  }
  Output_data* output_data() const {
    vantor_assert(origin_ == ORIGIN_OUTPUT_DATA);
    return output_data_;
  }
  bool offset_is_from_end() const {
    vantor_assert(origin_ == ORIGIN_OUTPUT_DATA);
    return offset_is_from_end_;
  }
  Program_segment* output_segment() const {
    vantor_assert(origin_ == ORIGIN_SEGMENT);
    return segment_;
  }
  Segment_offset_base offset_base() const {
    vantor_assert(origin_ == ORIGIN_SEGMENT);
    return offset_base_;
  }

  unsigned char type() const { return st_info_ & 0xf; }
  unsigned char binding() const { return st_info_ >> 4; }
  bool is_weak() const { return binding() == elf::STB_WEAK; }
  unsigned visibility() const { return st_other_ & 3; }
  unsigned nonvis() const { return st_other_ >> 2; }
  unsigned char st_other() const { return st_other_; }
  // A back end's own marks in the bits above the visibility, which stays.
  void set_nonvis(unsigned nonvis) {
    st_other_ = static_cast<unsigned char>((st_other_ & 3u) | (nonvis << 2));
  }

  uint32_t symtab_index() const {
    vantor_assert(symtab_index_ != 0);
    return symtab_index_;
  }
  void set_symtab_index(uint32_t i) {
    vantor_assert(i != 0);
    symtab_index_ = i;
  }
  bool has_symtab_index() const { return symtab_index_ != 0; }
  uint32_t dynsym_index() const {
    vantor_assert(dynsym_index_ != 0);
    return dynsym_index_;
  }
  void set_dynsym_index(uint32_t i) {
    vantor_assert(i != 0);
    dynsym_index_ = i;
  }
  bool has_dynsym_index() const { return dynsym_index_ != 0 && dynsym_index_ != no_index; }
  // The raw field: 0 undecided, all bits set for no entry.
  uint32_t raw_dynsym_index() const { return dynsym_index_; }

  bool has_got_offset(unsigned type) const;
  unsigned got_offset(unsigned type) const;
  void set_got_offset(unsigned type, unsigned offset);
  // The first object, in the order of the relocation scan, whose records
  // kept for it ask for the symbol's GOT entry (no_index for none): noted
  // side by side before the scan, read once every object is noted.
  void note_got_request(uint32_t object_index) {
    std::atomic_ref<uint32_t> first(first_got_request_);
    uint32_t seen = first.load(std::memory_order_relaxed);
    while (object_index < seen &&
           !first.compare_exchange_weak(seen, object_index, std::memory_order_relaxed)) {
    }
  }
  uint32_t first_got_request() const { return first_got_request_; }
  bool has_plt_offset() const { return plt_offset_ != no_index; }
  unsigned plt_offset() const {
    vantor_assert(has_plt_offset());
    return plt_offset_;
  }
  void set_plt_offset(unsigned offset) {
    vantor_assert(offset != no_index);
    plt_offset_ = offset;
  }
  void release_got_offsets();
  // Visits (GOT type, offset) of each of the symbol's GOT entries.
  template <typename Visitor>
  void for_all_got_offsets(Visitor visit) const {
    for (const Got_node* n = &got_; n != nullptr; n = n->next)
      if (n->type != no_index && n->offset != no_index) visit(n->type, n->offset);
  }

  // Flags.
  bool is_default() const {
    vantor_assert(version_ != nullptr);
    return is_default_version_;
  }
  bool is_default_version() const { return is_default_version_; }
  bool is_forwarder() const { return is_forwarder_; }
  bool has_alias_ring() const { return has_alias_ring_; }
  bool needs_dynamic_entry() const { return needs_dynamic_entry_; }
  void set_needs_dynamic_entry() { needs_dynamic_entry_ = true; }
  void set_is_default_version() { is_default_version_ = true; }
  bool seen_in_regular() const { return seen_in_regular_; }
  void set_seen_in_regular() { seen_in_regular_ = true; }
  bool seen_in_shared() const { return seen_in_shared_; }
  bool needs_dynamic_value() const { return needs_dynamic_value_; }
  void set_needs_dynsym_value();
  bool has_warning() const { return has_warning_; }
  bool is_copy_relocated() const { return is_copy_relocated_; }
  bool is_forced_local() const { return is_forced_local_; }
  bool seen_in_real_elf() const { return seen_in_real_elf_; }
  void set_seen_in_real_elf() { seen_in_real_elf_ = true; }
  bool in_discarded_section() const { return in_discarded_section_; }
  bool undefined_binding_known() const { return undefined_binding_known_; }
  bool undefined_binding_weak() const { return undefined_binding_weak_; }
  bool is_linker_predefined() const { return is_linker_predefined_; }
  bool shared_definition_protected() const { return shared_definition_protected_; }

  // Derived predicates.
  bool is_undefined() const {
    return origin_ == ORIGIN_UNDEFINED ||
           (origin_ == ORIGIN_OBJECT && has_ordinary_section_index_ && shndx_ == elf::SHN_UNDEF);
  }
  bool is_common() const {
    return origin_ == ORIGIN_OBJECT && !has_ordinary_section_index_ &&
           is_common_section_index(shndx_);
  }
  bool is_defined() const { return !is_undefined() && !is_common(); }
  // Whether `object` gives the symbol its definition: a section of its
  // own or a special index that is not a common one.
  bool is_defined_by(const Object* object) const {
    if (origin_ != ORIGIN_OBJECT || object_ != object) return false;
    return has_ordinary_section_index_ ? shndx_ != elf::SHN_UNDEF
                                       : !is_common_section_index(shndx_);
  }
  bool is_from_dynobj() const;
  bool is_from_pluginobj() const;

  static bool is_common_section_index(unsigned shndx);
  bool wants_dynsym_entry(const Global_symbol_table* symtab) const;
  std::string versioned_name() const;
  std::string readable_name() const;
  bool value_known_at_link_time() const;

  // The questions of relocation scanning and applying.
  // Whether another module may override the definition; asked of symbols
  // this link defines.
  bool is_preemptible() const;
  // Whether a reference of these Reference_flags needs a dynamic
  // relocation.
  bool requires_dynamic_reloc(int flags) const;
  bool requires_plt_entry() const;
  bool could_need_copy_reloc() const;
  // Whether a reference of these flags goes to the PLT entry.
  bool should_use_plt_offset(int flags) const;
  bool weakly_undefined() const;
  bool is_placeholder() const { return is_from_pluginobj(); }
  Output_section* output_section() const;
  void set_output_section(Output_section* os);
  // A linker-made symbol (a constant, or one in output data) moves into
  // the output section, or becomes absolute again with null.
  void set_script_section(Output_section* os);
  void set_output_segment(Program_segment* segment, Segment_offset_base base);
  void make_undefined() {
    origin_ = ORIGIN_UNDEFINED;
    is_linker_predefined_ = false;
  }
  // What a script assignment's value says: the type (binding kept), and the
  // visibility with the other st_other bits.
  void set_script_type_and_other(unsigned char type, unsigned char st_other) {
    set_type(type);
    st_other_ = st_other;
  }

 protected:
  friend class Global_symbol_table;
  friend class Symbol_warnings;
  void init_fields(const char* name, const char* version, unsigned char type,
                   unsigned char binding, unsigned visibility, unsigned nonvis);
  void init_base_object(const char* name, const char* version, Object* object,
                        const elf::Sym& sym, unsigned shndx, bool is_ordinary);
  void init_base_output_data(const char* name, const char* version, Output_data* od,
                             unsigned char type, unsigned char binding, unsigned visibility,
                             unsigned nonvis, bool offset_is_from_end, bool predefined);
  void init_base_output_segment(const char* name, const char* version, Program_segment* seg,
                                unsigned char type, unsigned char binding, unsigned visibility,
                                unsigned nonvis, Segment_offset_base base, bool predefined);
  void init_base_constant(const char* name, const char* version, unsigned char type,
                          unsigned char binding, unsigned visibility, unsigned nonvis,
                          bool predefined);
  void init_base_undefined(const char* name, const char* version, unsigned char type,
                           unsigned char binding, unsigned visibility, unsigned nonvis);
  void allocate_base_common(Output_data* od);
  void override_base(const elf::Sym& sym, unsigned shndx, bool is_ordinary, Object* object,
                     const char* version);
  void override_base_with_special(const Global_symbol* from);
  void set_visibility(unsigned v) { st_other_ = static_cast<unsigned char>((st_other_ & ~3u) | v); }
  void merge_visibility(unsigned v);
  void set_type(unsigned char t) { st_info_ = static_cast<unsigned char>((st_info_ & 0xf0) | t); }
  void set_binding(unsigned char b) {
    st_info_ = static_cast<unsigned char>((st_info_ & 0x0f) | (b << 4));
  }
  void record_undefined_binding(unsigned char binding);

  struct Got_node {
    unsigned type;
    unsigned offset;
    Got_node* next;
  };

  const char* name_ = nullptr;
  const char* version_ = nullptr;
  // The one of these that origin_ names.
  union {
    Object* object_ = nullptr;
    Output_data* output_data_;
    Program_segment* segment_;
  };
  unsigned shndx_ = 0;
  union {
    bool offset_is_from_end_ = false;  // ORIGIN_OUTPUT_DATA
    Segment_offset_base offset_base_;  // ORIGIN_SEGMENT
  };
  uint32_t symtab_index_ = 0;
  uint32_t dynsym_index_ = 0;
  Got_node got_{no_index, 0, nullptr};
  uint32_t plt_offset_ = no_index;
  uint32_t first_got_request_ = no_index;
  unsigned char st_info_ = 0;
  unsigned char st_other_ = 0;
  Symbol_origin origin_ = ORIGIN_OBJECT;
  bool is_default_version_ : 1 = false;
  bool is_forwarder_ : 1 = false;
  bool has_alias_ring_ : 1 = false;
  bool needs_dynamic_entry_ : 1 = false;
  bool seen_in_regular_ : 1 = false;
  bool seen_in_shared_ : 1 = false;
  bool needs_dynamic_value_ : 1 = false;
  bool has_warning_ : 1 = false;
  bool is_copy_relocated_ : 1 = false;
  bool is_forced_local_ : 1 = false;
  bool has_ordinary_section_index_ : 1 = false;
  bool seen_in_real_elf_ : 1 = false;
  bool in_discarded_section_ : 1 = false;
  bool undefined_binding_known_ : 1 = false;
  bool undefined_binding_weak_ : 1 = false;
  bool is_linker_predefined_ : 1 = false;
  bool shared_definition_protected_ : 1 = false;
  bool has_local_entry_offset_ : 1 = false;
  // object_->is_dynamic(), kept beside it: resolution asks for every
  // symbol seen again, and the object itself is rarely in the cache.
  bool object_is_dynamic_ : 1 = false;
  // Listed ahead of the table's order, while the final listing is made.
  bool listed_ahead_ : 1 = false;
  // Made (and owned) by the back end, not in the table's blocks.
  bool made_by_target_ : 1 = false;
};

template <int size>
class Sized_global_symbol : public Global_symbol {
 public:
  using Value = std::conditional_t<size == 32, uint32_t, uint64_t>;
  Value value() const { return value_; }
  Value symsize() const { return size_; }
  void set_value(Value v) { value_ = v; }
  void set_symsize(Value s) { size_ = s; }

  void init_object(const char* name, const char* version, Object* object, const elf::Sym& sym,
                   unsigned shndx, bool is_ordinary) {
    init_base_object(name, version, object, sym, shndx, is_ordinary);
    value_ = static_cast<Value>(sym.st_value);
    size_ = static_cast<Value>(sym.st_size);
  }
  void setup_as_constant(const char* name, const char* version, Value value, Value symsize,
                         unsigned char type, unsigned char binding, unsigned visibility,
                         unsigned nonvis, bool predefined) {
    init_base_constant(name, version, type, binding, visibility, nonvis, predefined);
    value_ = value;
    size_ = symsize;
  }
  void setup_as_undefined(const char* name, const char* version, unsigned char type,
                          unsigned char binding, unsigned visibility, unsigned nonvis) {
    init_base_undefined(name, version, type, binding, visibility, nonvis);
    value_ = 0;
    size_ = 0;
  }
  void allocate_common(Output_data* od, Value offset) {
    allocate_base_common(od);
    value_ = offset;
  }

 private:
  friend class Global_symbol_table;
  Value value_ = 0;
  Value size_ = 0;
};

// Starts loading a symbol that is looked at soon: its first and last bytes,
// since a symbol packed in its block can straddle cache lines.  (Inlined by
// force: out of line, the compiler takes the call for one without effects
// and drops it.)
__attribute__((always_inline)) inline void prefetch_symbol(const Global_symbol* s) {
  const char* p = reinterpret_cast<const char*>(s);
  __builtin_prefetch(p);
  __builtin_prefetch(p + sizeof(Sized_global_symbol<64>) - 1);
}

template <int size>
Sized_global_symbol<size>* get_sized_symbol(Global_symbol* s);

// canonical name -> (object, warning text) of the warning sections.
class Symbol_warnings {
 public:
  void record_warning(Global_symbol_table* symtab, const char* name, Object* object,
                      const std::string& text);
  void note_warnings(Global_symbol_table* symtab);
  // (object, text) of a recorded warning, or null.
  const std::pair<Object*, std::string>* find(const char* name) const;

 private:
  std::unordered_map<const char*, std::pair<Object*, std::string>> warnings_;
};

class Version_script_rules;
class Output_versions;
class Output_symtab_xindex;
class Output_image_file;
class Gc_section_tracker;
class Identical_code_folder;

class Global_symbol_table {
 public:
  using Key = String_intern_pool::Key;

  explicit Global_symbol_table(unsigned expected_count = 1024,
                               const Version_script_rules* version_script = nullptr);
  ~Global_symbol_table();
  Global_symbol_table(const Global_symbol_table&) = delete;
  Global_symbol_table& operator=(const Global_symbol_table&) = delete;

  Global_symbol* find_symbol(const char* name, const char* version) const;
  void make_forwarder(Global_symbol* from, Global_symbol* to);
  // Callers pass any symbol; only a forwarder is looked up.
  Global_symbol* resolve_forwards(Global_symbol* s) const {
    return s->is_forwarder() ? forwarded_symbol(s) : s;
  }
  Dynobj* get_copy_source(Global_symbol* s) const;
  void make_forced_local(Global_symbol* s);
  bool section_was_folded(Relobj* object, unsigned shndx) const;
  const char* wrap_symbol_name(const char* name, Key* key);
  void gc_mark_symbol(Global_symbol* s);
  // The -u, --export-dynamic-symbol and script-required symbols' sections
  // as collection roots.
  void gc_mark_undef_symbols(const std::unordered_set<std::string>* script_names);
  void report_statistics() const;

  // The garbage collector (null unless --gc-sections) and the folder (null
  // unless --icf folds), made by the link's main routine.
  Gc_section_tracker* gc() const { return gc_; }
  void set_gc(Gc_section_tracker* gc) { gc_ = gc; }
  Identical_code_folder* icf() const { return icf_; }
  void set_icf(Identical_code_folder* icf) { icf_ = icf; }

  // Adders.
  template <int size, bool big>
  void add_from_relobj(Relobj* object, const unsigned char* symbols, size_t count,
                       size_t local_count, const char* names, size_t names_size,
                       const Symbol_name_hash* name_hashes, std::vector<Global_symbol*>* out,
                       size_t* defined);
  Global_symbol* add_plugin_symbol(Pluginobj* object, const char* name, const char* version,
                                   const elf::Sym& sym);
  // A symbol of an object an update made from its base's records; resolved
  // as one read from the object's file.  `name_key`, where given, is the
  // name's key kept for the next symbol of the same name: one not 0 stands
  // for the name, which is then not looked up again; 0 is filled in.
  // `name_hash`, where given, is the name's length and hash in the pool.
  Global_symbol* add_incremental_symbol(Object* object, const char* name, const char* version,
                                        const elf::Sym& sym, Key* name_key = nullptr,
                                        const Symbol_name_hash* name_hash = nullptr);
  // The same for a name whose symbol an earlier record of the same name
  // gave: `known` resolved against `sym` without looking the name up.
  // Null when the name might no longer find `known` (versions, a version
  // script, --wrap): the caller then adds it by name.
  Global_symbol* add_incremental_symbol_again(Object* object, Global_symbol* known,
                                              const elf::Sym& sym);
  template <int size, bool big>
  void add_from_dynobj(Dynobj* object, const unsigned char* symbols, size_t count,
                       const char* names, size_t names_size, const unsigned char* versym,
                       size_t versym_size, const std::vector<const char*>& version_map,
                       std::vector<Global_symbol*>* out, size_t* defined);
  template <int size>
  Sized_global_symbol<size>* add_from_object(Object* object, const char* name, Key name_key,
                                             const char* version, Key version_key,
                                             bool is_default_version, const elf::Sym& sym,
                                             unsigned shndx, bool is_ordinary,
                                             unsigned orig_shndx);

  // Resolution (resolve.cc).
  template <int size>
  void resolve(Sized_global_symbol<size>* to, const elf::Sym& sym, unsigned shndx,
               bool is_ordinary, unsigned orig_shndx, Object* object, const char* version,
               bool is_default_version);
  bool should_override(const Global_symbol* to, unsigned frombits, unsigned char fromtype,
                       Definition_origin origin, Object* object, bool* adjust_common_sizes,
                       bool* adjust_dyndef, bool is_default_version);
  bool should_override_with_special(const Global_symbol* to, unsigned char fromtype,
                                    Definition_origin origin);
  template <int size>
  void override_with_special(Sized_global_symbol<size>* to,
                             const Sized_global_symbol<size>* from);
  static unsigned symbol_resolution_bits(unsigned binding, bool is_dynamic, unsigned shndx,
                                         bool is_ordinary);

  // Output indexes: forced locals first, then the map's symbols, then the
  // version definitions; returns the next free .dynsym index.
  unsigned set_dynsym_indexes(unsigned index, unsigned* local_dynamic_count,
                              std::vector<Global_symbol*>* dynsyms, String_intern_pool* dynpool,
                              Output_versions* versions);

  // Linker-made symbols (defstd.cc).  Each returns the symbol that now
  // stands for the name, or null.
  Global_symbol* define_in_output_data(const char* name, const char* version,
                                       Definition_origin origin, Output_data* od, uint64_t value,
                                       uint64_t symsize, unsigned char type,
                                       unsigned char binding, unsigned visibility,
                                       unsigned nonvis, bool offset_is_from_end,
                                       bool only_if_ref);
  Global_symbol* define_in_output_segment(const char* name, const char* version,
                                          Definition_origin origin, Program_segment* segment,
                                          uint64_t value, uint64_t symsize, unsigned char type,
                                          unsigned char binding, unsigned visibility,
                                          unsigned nonvis, Segment_offset_base base,
                                          bool only_if_ref);
  Global_symbol* define_as_constant(const char* name, const char* version,
                                    Definition_origin origin, uint64_t value, uint64_t symsize,
                                    unsigned char type, unsigned char binding,
                                    unsigned visibility, unsigned nonvis, bool only_if_ref,
                                    bool force_override);
  void define_with_copy_reloc(Global_symbol* sym, Dynobj* source, Output_data* space,
                              uint64_t offset);
  // A symbol the back end made outside the name table (a constant or an
  // undefined one); it is written to .symtab and .dynsym after the others.
  void add_target_symbol(Global_symbol* sym) { target_symbols_.push_back(sym); }
  // The -u and --export-dynamic-symbol names, then the names the scripts
  // refer to, join as undefined symbols where the table lacks them.
  void add_undefined_symbols_from_command_line(
      const std::unordered_set<std::string>* script_references = nullptr);
  // The standard symbols; the layout answers which output section of a
  // name and which load segment of some flags exist (null: none).  Without
  // a segment lookup the segment symbols are defined before the segments
  // exist, and place_builtin_segment_symbols gives them their segment (or
  // the constant 0) once the layout has ordered its segments; it may be
  // asked again after each ordering.
  struct Builtin_lookups {
    Output_data* (*section_by_name)(void* layout, const char* name);
    Program_segment* (*segment_by_flags)(void* layout, uint32_t type, uint32_t set,
                                         uint32_t clear);
    void* layout;
    bool has_sections_clause;
  };
  void define_builtin_symbols(const Builtin_lookups& lookups);
  void place_builtin_segment_symbols(const Builtin_lookups& lookups);
  // A symbol of value 0 and size 0 relative to the first segment of
  // segment_type with all of flags_set and none of flags_clear, or the
  // constant 0 where there is none.
  struct Segment_symbol_row {
    const char* name;
    uint32_t segment_type, flags_set, flags_clear;
    unsigned char type, binding;
    unsigned visibility;
    Segment_offset_base base;
    bool only_if_ref;
  };
  // Rows a back end defines before the layout orders its segments; they
  // find their segment as the standard segment symbols do.  The rows must
  // outlive the link; only_if_ref_override makes every row only if
  // referenced (the layout's SECTIONS clause).
  void define_segment_symbols(size_t count, const Segment_symbol_row* rows,
                              bool only_if_ref_override);
  // A static link's empty range of IRELATIVE relocations for the start
  // code: __rela_iplt_start and __rela_iplt_end (the __rel_ forms without
  // `rela`), both at the start of the first writable load segment.
  void define_empty_iplt_range(bool rela, bool only_if_ref_override);

  // An update: the globals of the base's .symtab in its order (null where
  // it has none), which finalize lists first, so that the output numbers
  // them as the base did and what the base recorded by index stands.
  void list_ahead(std::vector<Global_symbol*> symbols) { listed_ahead_ = std::move(symbols); }
  // A relocatable link: globals that a relocation of the output names stay
  // in .symtab, also when --retain-symbols-file does not list them.
  void keep_relocation_symbols(std::unordered_set<const Global_symbol*> symbols) {
    relocation_symbols_ = std::move(symbols);
  }
  // Final values, .symtab indexes and the global entries of .symtab and
  // .dynsym (symout.cc).
  uint64_t finalize(unsigned* local_index, uint64_t symtab_offset, uint64_t dynsym_offset,
                    unsigned first_dynamic_global_index, unsigned dynamic_count,
                    String_intern_pool* pool);
  void write_globals(const String_intern_pool* pool, const String_intern_pool* dynpool,
                     Output_symtab_xindex* xindex, Output_symtab_xindex* dynxindex,
                     Output_image_file* of) const;
  // The output's string table once finalized: the strings of the pool
  // finalize was given, then the globals' names it did not hold, which
  // write_final_names writes after them.
  uint64_t final_strtab_size() const;
  void write_final_names(unsigned char* buffer, uint64_t size) const;
  // Where the global entries of .symtab start in the file, once the layout
  // has placed the table.
  void set_symtab_file_offset(uint64_t offset) { symtab_offset_ = offset; }
  unsigned first_global_index() const { return first_global_index_; }
  unsigned output_global_count() const { return global_count_; }

  // The --detect-odr-violations report (odr.cc).
  void report_possible_odr_violations(Task* task, const char* output_file_name);
  std::vector<std::string> source_lines_of_location(Task* task, const Symbol_location& loc,
                                                    Dwarf_line_cache* cache);
  // Whether line a sorts before line b, looking only from the last '/'.
  static bool odr_line_before(const std::string& a, const std::string& b);

  // Places every surviving common symbol in zero-filled space of its kind
  // in the layout, reporting each to the map file when one is written
  // (common.cc).
  void allocate_commons(Output_layout* layout, Map_file_writer* map_writer);

  unsigned new_undefined_count() const { return undefined_count_; }
  Symbol_warnings& warnings() { return warnings_; }
  String_intern_pool& name_pool() { return namepool_; }
  // Room for `count` more symbols of as many names, where the count is
  // known before they are added.
  void reserve_symbols(size_t count);
  // Every symbol, in the order first entered (a forwarder stays listed).
  const std::vector<Global_symbol*>& all_symbols() const { return order_; }
  const std::vector<Global_symbol*>& commons() const { return commons_; }
  const std::vector<Global_symbol*>& tls_commons() const { return tls_commons_; }
  const std::vector<Global_symbol*>& small_commons() const { return small_commons_; }
  const std::vector<Global_symbol*>& large_commons() const { return large_commons_; }
  const std::vector<Global_symbol*>& forced_locals() const { return forced_locals_; }
  Global_symbol* alias_of(Global_symbol* s) const {
    auto p = weak_aliases_.find(s);
    return p == weak_aliases_.end() ? nullptr : p->second;
  }
  const std::map<const char*, std::set<Symbol_location>>& odr_candidates() const {
    return candidate_odr_violations_;
  }

  // The value a symbol will have in the output, before symbols are
  // finalized (what relaxation needs).
  enum Final_value_status { VALUE_OK, VALUE_BAD_SECTION, VALUE_NO_OUTPUT_SECTION };
  // With `section`, the output section of a symbol defined in an ordinary
  // section of a regular object, null for any other.
  template <int size>
  uint64_t compute_final_value(const Sized_global_symbol<size>* sym, Final_value_status* status,
                               Output_section** section = nullptr) const;
 private:
  Global_symbol* forwarded_symbol(Global_symbol* s) const;
  // (name key, version key) -> symbol.  Names without a version are
  // looked up directly by their pool key, which the name pool hands out
  // densely; the versioned ones in a small open-addressed table.  Entries
  // stay where they are made, and the map lists them newest first.
  class Symbol_map {
   public:
    using Entry = std::pair<std::pair<Key, Key>, Global_symbol*>;
    // The pair's entry and whether it is new (its symbol then null).
    std::pair<Entry*, bool> try_emplace(std::pair<Key, Key> key, Global_symbol* symbol);
    std::pair<Entry*, bool> emplace(std::pair<Key, Key> key, Global_symbol* symbol) {
      return try_emplace(key, symbol);
    }
    Entry* find(std::pair<Key, Key> key) const;
    // Start loading what looking up a name key without a version reads, in
    // turn (each once the one before has been loaded): its place in the
    // map, its entry, and its symbol.
    void prefetch_place(Key name_key) const {
      if (name_key < by_name_.size()) __builtin_prefetch(&by_name_[name_key]);
    }
    void prefetch_entry(Key name_key) const {
      if (name_key < by_name_.size() && by_name_[name_key] != 0)
        __builtin_prefetch(&at(by_name_[name_key] - 1));
    }
    void prefetch_symbol(Key name_key) const {
      if (name_key < by_name_.size() && by_name_[name_key] != 0)
        if (const Global_symbol* s = at(by_name_[name_key] - 1).second) vantor::prefetch_symbol(s);
    }
    void erase(std::pair<Key, Key> key);
    void reserve(size_t expected);
    // Room for the names of keys up to `last_key`, taken at once.
    void reserve_exactly(size_t last_key) { by_name_.reserve(last_key + 1); }
    size_t size() const { return live_; }
    size_t bucket_count() const { return by_name_.size() + versioned_.size(); }
    size_t versioned_count() const { return versioned_used_; }
    // The name key of every versioned entry.
    template <typename F>
    void for_each_versioned_name(F f) const {
      for (uint32_t index : versioned_)
        if (index != 0 && at(index - 1).first.first != 0) f(at(index - 1).first.first);
    }

    class const_iterator {
     public:
      const_iterator(const Symbol_map* map, uint32_t next) : map_(map), next_(next) { skip(); }
      const Entry& operator*() const { return map_->at(next_ - 1); }
      const Entry* operator->() const { return &map_->at(next_ - 1); }
      const_iterator& operator++() {
        --next_;
        skip();
        return *this;
      }
      bool operator==(const const_iterator& o) const { return next_ == o.next_; }

     private:
      // Erased entries have name key 0.
      void skip() {
        while (next_ != 0 && map_->at(next_ - 1).first.first == 0) --next_;
      }
      const Symbol_map* map_;
      uint32_t next_;  // the entry's index plus one; 0 at the end
    };
    const_iterator begin() const { return const_iterator(this, count_); }
    const_iterator end() const { return const_iterator(this, 0); }

   private:
    static constexpr unsigned chunk_bits = 12;
    Entry& at(uint32_t i) const {
      return chunks_[i >> chunk_bits][i & ((1u << chunk_bits) - 1)];
    }
    Entry* make_entry(std::pair<Key, Key> key, Global_symbol* symbol);
    // The versioned slot holding the pair, or the free one where it belongs.
    size_t versioned_slot(std::pair<Key, Key> key) const;
    void grow_versioned();

    std::vector<std::unique_ptr<Entry[]>> chunks_;
    uint32_t count_ = 0;  // entries made, erased ones included
    size_t live_ = 0;
    // By name key: the unversioned entry's index plus one, or 0.
    std::vector<uint32_t> by_name_;
    // Open-addressed: a versioned entry's index plus one, or 0 when free.
    std::vector<uint32_t> versioned_;
    size_t versioned_used_ = 0;
  };

  Gc_section_tracker* gc_ = nullptr;
  Identical_code_folder* icf_ = nullptr;

  // The rest of adding a symbol once it is found: resolving it against the
  // new one, and counting what that made it.
  template <int size>
  void resolve_existing(Sized_global_symbol<size>* ret, const elf::Sym& sym, unsigned shndx,
                        bool is_ordinary, unsigned orig_shndx, Object* object,
                        const char* version, bool is_default_version);
  template <int size>
  void note_added(Sized_global_symbol<size>* ret, bool was_undefined, bool was_common,
                  unsigned shndx, bool is_ordinary);
  template <int size>
  void override(Sized_global_symbol<size>* to, const elf::Sym& sym, unsigned shndx,
                bool is_ordinary, Object* object, const char* version);
  void define_default_version(Global_symbol* sym, bool default_is_new,
                              Symbol_map::Entry* default_entry);
  template <int size>
  void define_default_version_sized(Sized_global_symbol<size>* sym, bool default_is_new,
                                    Symbol_map::Entry* default_entry);
  void report_resolve_problem(bool is_error, const char* format, const Global_symbol* to,
                              Definition_origin origin, Object* object);
  template <int size>
  Sized_global_symbol<size>* define_special_symbol(const char** name, const char** version,
                                                   bool only_if_ref, bool is_forced_local,
                                                   Sized_global_symbol<size>** oldsym,
                                                   bool* resolve_oldsym);
  template <int size>
  Global_symbol* finish_definition(Sized_global_symbol<size>* sym,
                                   Sized_global_symbol<size>* oldsym, bool resolve_oldsym,
                                   Definition_origin origin, bool force_override,
                                   bool force_local_always, bool version_name_symbol);
  template <int size>
  void add_undefined_symbol_from_command_line(const char* name);
  enum Final_verdict : unsigned char {
    FINAL_KEEP,                  // already settled
    FINAL_NO_INDEX,              // no entry, value untouched
    FINAL_VALUE_NO_INDEX,        // final value, no entry
    FINAL_BAD_SECTION_NO_INDEX,  // reported, value 0, no entry
    FINAL_BAD_SECTION,           // reported, value 0, an entry
    FINAL_ACCEPT,                // final value, an entry
  };
  template <int size>
  Final_verdict sized_final_verdict(const Global_symbol* sym, uint64_t* value,
                                    Output_section** section = nullptr) const;
  template <int size>
  bool sized_apply_verdict(Global_symbol* sym, Final_verdict verdict, uint64_t value);
  template <int size>
  bool sized_finalize_symbol(Global_symbol* sym);
  struct Final_listing {
    Final_listing(Global_symbol* s, bool unversioned)
        : symbol(s), section_and_key(unversioned ? 1 : 0) {}
    Global_symbol* symbol;
    // Where finalizing found it defined (see compute_final_value), so that
    // writing it need not ask its object again; bit 0 set for a listing
    // under its name alone.  (Sixteen bytes a listing, not twenty-four.)
    uintptr_t section_and_key;
    bool unversioned_key() const { return (section_and_key & 1) != 0; }
    Output_section* section() const {
      return reinterpret_cast<Output_section*>(section_and_key & ~uintptr_t{1});
    }
    void set_section(Output_section* os) {
      vantor_assert((reinterpret_cast<uintptr_t>(os) & 1) == 0);
      section_and_key = reinterpret_cast<uintptr_t>(os) | (section_and_key & 1);
    }
  };
  // The table's listings in its order, for finalizing and writing; the
  // symbols listed ahead first, in theirs.
  void list_final_order(std::vector<Final_listing>* order) const;
  template <int size, bool big>
  void sized_write_globals(const String_intern_pool* pool, const String_intern_pool* dynpool,
                           Output_symtab_xindex* xindex, Output_symtab_xindex* dynxindex,
                           Output_image_file* of) const;
  template <int size>
  void do_allocate_commons_list(Output_layout* layout, int kind,
                                std::vector<Global_symbol*>* list, Map_file_writer* map_writer,
                                int order);
  template <int size>
  void link_weak_aliases(std::vector<Sized_global_symbol<size>*>* candidates);
  void record_odr(const char* name, Symbol_location a, Symbol_location b) {
    auto& set = candidate_odr_violations_[name];
    set.insert(a);
    set.insert(b);
  }
  Global_symbol* new_symbol(int size);
  // A new symbol for a definition or reference the table has not seen: the
  // back end's own kind when it makes its symbols (null: it will not have
  // the symbol), else a plain one.
  template <int size>
  Sized_global_symbol<size>* make_new_symbol(const char* name, unsigned char type, Object* object,
                                             unsigned shndx, uint64_t value);
  // Undoes the last new_symbol, for a definition that lost.
  void drop_last_symbol(Global_symbol* sym);
  void record_version_now(Global_symbol* s, String_intern_pool* dynpool,
                          Output_versions* versions);
  // Whether the version script can give a symbol a version or make it local.
  bool version_script_applies() const;
  bool version_script_lookup(const char* name, const char** version, Key* version_key,
                             bool* is_default, bool* forced_local);

  unsigned undefined_count_ = 0;
  // How many times a name's unversioned entry was erased or given to
  // another symbol, which would leave a symbol kept for the name stale.
  unsigned plain_entries_moved_ = 0;
  unsigned first_global_index_ = 0;
  uint64_t symtab_offset_ = 0;
  unsigned global_count_ = 0;
  // The output string table finalize was given, and each written global's
  // name there, by symbol table index less first_global_index_: its offset,
  // the pool's strings first and the names the pool lacks from
  // final_names_start_ to final_names_end_; or, where the names went into
  // the pool itself (final_names_pooled_), its key there.
  const String_intern_pool* final_names_ = nullptr;
  std::vector<uint32_t> final_name_places_;
  bool final_names_pooled_ = false;
  uint64_t final_names_start_ = 0;
  uint64_t final_names_end_ = 0;
  std::vector<Final_listing> final_order_;
  std::vector<Global_symbol*> listed_ahead_;
  std::unordered_set<const Global_symbol*> relocation_symbols_;
  uint64_t dynsym_offset_ = 0;
  unsigned first_dynamic_global_index_ = 0;
  unsigned dynamic_count_ = 0;
  Symbol_map table_;
  String_intern_pool namepool_;
  std::unordered_map<const Global_symbol*, Global_symbol*> forwarders_;
  std::unordered_map<const Global_symbol*, Global_symbol*> weak_aliases_;
  std::vector<Global_symbol*> commons_, tls_commons_, small_commons_, large_commons_;
  std::vector<Global_symbol*> forced_locals_;
  Symbol_warnings warnings_;
  std::map<const char*, std::set<Symbol_location>> candidate_odr_violations_;
  std::unordered_map<const Global_symbol*, Dynobj*> copied_symbol_dynobjs_;
  const Version_script_rules* version_script_;
  std::vector<Global_symbol*> target_symbols_;
  // Segment symbols waiting for their segment, with their row.
  std::vector<std::pair<Global_symbol*, const Segment_symbol_row*>> pending_segment_symbols_;
  std::vector<Global_symbol*> order_;
  // The symbols' storage, made in blocks: a few small ones, then large
  // ones.
  std::vector<Large_block_ptr> symbol_blocks_;
  size_t symbol_block_used_ = 0;
  // The large block to take when the last one is full, faulted in already.
  Large_block_ptr spare_symbol_block_;
};

}  // namespace vantor

#endif
