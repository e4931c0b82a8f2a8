// STAND-INS.  The smallest forms of the symbol table, the layout, the
// section passes and the script reader that the input code calls.  Each
// is replaced by the real class when its subsystem lands; until then these
// keep exactly the contract the input code relies on and nothing more.
//
//   symbols:         Global_symbol, Global_symbol_table, String_intern_pool,
//                    Symbol_warnings
//   layout/output:   Output_section, Output_layout, Kept_section,
//                    Output_image_file, Output_symtab_xindex, Cross_reference
//   section passes:  decompress_input_section, read_zlib_header_size,
//                    Sized_dwarf_line_info, Relocation_context
#ifndef VANTOR_STANDINS_H
#define VANTOR_STANDINS_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "elf/elf.h"
#include "vantor.h"

namespace vantor {

class Object;
class Relobj;
class Pluginobj;
class Input_object_list;
class Map_file_writer;
class Script_settings;
class Group_archive_list;
struct Input_item;

// ---------------------------------------------------------------- symbols

class Output_section;

class Global_symbol {
 public:
  enum Origin { FROM_OBJECT, IN_OUTPUT_DATA, IN_OUTPUT_SEGMENT, IS_CONSTANT, IS_UNDEFINED };

  const char* name() const { return name_.c_str(); }
  const char* version() const { return has_version_ ? version_.c_str() : nullptr; }
  Origin origin() const { return origin_; }
  Object* object() const { return object_; }
  unsigned shndx(bool* is_ordinary) const {
    *is_ordinary = is_ordinary_;
    return shndx_;
  }
  unsigned char binding() const { return binding_; }
  bool is_weak() const { return binding_ == elf::STB_WEAK; }
  unsigned visibility() const { return visibility_; }
  bool is_forwarder() const { return false; }
  bool in_reg() const { return in_reg_; }
  void set_in_reg() { in_reg_ = true; }
  bool in_dyn() const { return in_dyn_; }
  bool is_forced_local() const { return forced_local_; }
  bool is_undefined() const {
    return origin_ == IS_UNDEFINED ||
           (origin_ == FROM_OBJECT && is_ordinary_ && shndx_ == elf::SHN_UNDEF);
  }
  std::string readable_name() const;
  static bool is_common_section_index(unsigned shndx) { return shndx == elf::SHN_COMMON; }
  // What script expressions read and assignments store.
  uint64_t value() const { return value_; }
  void set_value(uint64_t v) { value_ = v; }
  Output_section* output_section() const { return output_section_; }
  void set_output_section(Output_section* os) { output_section_ = os; }
  unsigned char type() const { return type_; }
  void set_type(unsigned char t) { type_ = t; }
  unsigned char nonvis() const { return nonvis_; }
  void set_visibility_bits(unsigned char visibility, unsigned char nonvis) {
    visibility_ = visibility;
    nonvis_ = nonvis;
  }

 private:
  friend class Global_symbol_table;
  std::string name_;
  std::string version_;
  bool has_version_ = false;
  Origin origin_ = IS_UNDEFINED;
  Object* object_ = nullptr;
  unsigned shndx_ = 0;
  bool is_ordinary_ = true;
  unsigned char binding_ = elf::STB_GLOBAL;
  unsigned visibility_ = 0;
  bool in_reg_ = false;
  bool in_dyn_ = false;
  bool forced_local_ = false;
  uint64_t value_ = 0;
  Output_section* output_section_ = nullptr;
  unsigned char type_ = 0;
  unsigned char nonvis_ = 0;
};

class Symbol_warnings {
 public:
  void record_warning(const char* name, Object* object, const std::string& text);
  // (object, text) of a recorded warning, or null.
  const std::pair<Object*, std::string>* find(const std::string& name) const;

 private:
  std::map<std::string, std::pair<Object*, std::string>> warnings_;
};

class Global_symbol_table {
 public:
  Global_symbol_table() = default;
  Global_symbol_table(const Global_symbol_table&) = delete;
  Global_symbol_table& operator=(const Global_symbol_table&) = delete;

  Global_symbol* find_symbol(const char* name, const char* version) const;
  // The globals of a relocatable object: count records from `symbols`.
  template <int size, bool big>
  void add_from_relobj(Relobj* object, const unsigned char* symbols, size_t count,
                       size_t local_count, const char* names, size_t names_size,
                       std::vector<Global_symbol*>* out, size_t* defined);
  Global_symbol* add_plugin_symbol(Pluginobj* object, const char* name, const char* version,
                                   const elf::Sym& sym);
  Global_symbol* resolve_forwards(Global_symbol* s) const { return s; }
  unsigned new_undefined_count() const { return new_undefined_count_; }
  bool section_was_folded(Relobj*, unsigned) const { return false; }
  Symbol_warnings& warnings() { return warnings_; }
  // Every symbol, in the order first entered.
  const std::vector<Global_symbol*>& all_symbols() const { return order_; }

 private:
  Global_symbol* add_one(Object* object, bool regular, const std::string& full_name,
                         const elf::Sym& sym, unsigned shndx, bool is_ordinary);
  std::unordered_map<std::string, Global_symbol*> table_;
  std::vector<Global_symbol*> order_;
  unsigned new_undefined_count_ = 0;
  Symbol_warnings warnings_;
};

class String_intern_pool {
 public:
  const char* add_cstring(const char* s, bool copy);
  void assign_offsets();
  uint64_t offset_of(const char* s) const;
  uint64_t get_strtab_size() const { return size_; }
  void write_to_buffer(unsigned char* buffer, uint64_t size) const;

 private:
  std::map<std::string, uint64_t> offsets_;
  std::vector<std::string> order_;
  uint64_t size_ = 0;
  bool finished_ = false;
};

// ---------------------------------------------------------------- layout

class Output_section {
 public:
  Output_section(const char* name, uint32_t type, uint64_t flags, unsigned index)
      : name_(name), type_(type), flags_(flags), out_shndx_(index) {}
  const std::string& name() const { return name_; }
  uint32_t type() const { return type_; }
  uint64_t flags() const { return flags_; }
  uint64_t address() const { return address_; }
  void set_address(uint64_t a) {
    address_ = a;
    address_valid_ = true;
  }
  bool is_address_valid() const { return address_valid_; }
  bool has_load_address() const { return false; }
  uint64_t load_address() const { return address_; }
  uint64_t addralign() const { return addralign_; }
  uint64_t tls_offset() const { return 0; }
  unsigned out_shndx() const { return out_shndx_; }
  uint64_t data_size() const { return size_; }
  // Appends an input section; returns its offset.
  uint64_t add_input(Relobj* object, unsigned shndx, uint64_t size, uint64_t align);
  uint64_t output_address(Relobj*, unsigned, uint64_t offset) const { return address_ + offset; }
  bool merged_data_start_address(Relobj*, unsigned, uint64_t*) const { return false; }
  struct Input {
    Relobj* object;
    unsigned shndx;
    uint64_t offset;
  };
  const std::vector<Input>& inputs() const { return inputs_; }

 private:
  std::string name_;
  uint32_t type_;
  uint64_t flags_;
  uint64_t address_ = 0;
  bool address_valid_ = false;
  uint64_t addralign_ = 1;
  uint64_t size_ = 0;
  unsigned out_shndx_;
  std::vector<Input> inputs_;
};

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

class Incremental_input_log;

class Output_layout {
 public:
  explicit Output_layout(Script_settings* settings) : script_settings_(settings) {}
  Output_layout(const Output_layout&) = delete;
  Output_layout& operator=(const Output_layout&) = delete;

  Script_settings* script_settings() const { return script_settings_; }
  Incremental_input_log* incremental_log() const { return nullptr; }

  template <int size, bool big>
  Output_section* place_input_section(Relobj* object, unsigned shndx, const char* name,
                                      const elf::Shdr& shdr, unsigned reloc_shndx,
                                      unsigned reloc_type, int64_t* offset);
  Output_section* layout_eh_frame(Relobj* object, unsigned shndx, const elf::Shdr& shdr,
                                  int64_t* offset);
  Output_section* layout_reloc(Relobj* object, unsigned shndx, const elf::Shdr& shdr,
                               Output_section* target_section);
  bool register_kept_section(const std::string& signature, Relobj* object, unsigned shndx,
                             bool is_comdat, bool is_group_name, Kept_section** kept);
  bool script_keeps_input_section(Relobj*, const char*) const { return false; }
  void note_stack_section_flags(bool seen, uint64_t flags, Object* object);

  const std::vector<std::unique_ptr<Output_section>>& sections() const { return sections_; }
  Output_section* find_section(const std::string& name) const;
  Output_section* output_section_by_name(const char* name) const { return find_section(name); }
  // Segments made so far and those the script will add.
  unsigned predicted_segment_count() const { return 0; }
  bool any_stack_note_missing() const { return stack_note_missing_; }
  bool any_executable_stack() const { return executable_stack_; }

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

 private:
  Output_section* get_section(const char* name, uint32_t type, uint64_t flags);
  Script_settings* script_settings_;
  std::vector<std::unique_ptr<Output_section>> sections_;
  std::map<std::string, Output_section*> by_name_;
  std::unordered_map<std::string, Kept_section> kept_;
  bool stack_note_missing_ = false;
  bool executable_stack_ = false;
};

// The output image: a plain buffer until the output file lands.
class Output_image_file {
 public:
  explicit Output_image_file(uint64_t size) : image_(size) {}
  unsigned char* get_output_view(uint64_t offset, uint64_t size) {
    vantor_assert(offset <= image_.size() && size <= image_.size() - offset);
    return image_.data() + offset;
  }
  const std::vector<unsigned char>& image() const { return image_; }

 private:
  std::vector<unsigned char> image_;
};

// SHT_SYMTAB_SHNDX contents; appended to by several relocation tasks.
class Output_symtab_xindex {
 public:
  void add(unsigned symndx, unsigned shndx) {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.emplace_back(symndx, shndx);
  }
  std::vector<std::pair<unsigned, unsigned>> entries() const {
    std::lock_guard<std::mutex> hold(lock_);
    return entries_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<unsigned, unsigned>> entries_;
};

class Cross_reference {
 public:
  void record_object(Object*) {}
  void begin_archive(const void*) {}
  void add_archive_stop(const void*) {}
};

// The map file's line for an included archive member.
void map_report_include_archive_member(Map_file_writer* writer, const std::string& member,
                                       const Global_symbol* symbol, const std::string& why);

// ---------------------------------------------------------------- passes

// Fills `out` with the uncompressed contents; false when it cannot.
bool decompress_input_section(const unsigned char* contents, uint64_t size, unsigned char* out,
                              uint64_t out_size, int elfsize, bool big_endian, uint64_t flags);
// The size after "ZLIB", or all bits set.
uint64_t read_zlib_header_size(const unsigned char* contents, uint64_t size);

// Line information: none until the DWARF reader lands.
template <int size, bool big>
class Sized_dwarf_line_info {
 public:
  Sized_dwarf_line_info(Object*, unsigned) {}
  std::string do_brenn(unsigned, uint64_t, std::vector<std::string>*) { return std::string(); }
};

struct Relocation_context {
  Relobj* object;
  unsigned data_shndx;
  std::string describe_location(uint64_t offset) const;
};

}  // namespace vantor

#endif
