// STAND-INS.  The smallest forms of the symbol table, the layout, the
// section passes and the script reader that the input code calls.  Each
// is replaced by the real class when its subsystem lands; until then these
// keep exactly the contract the input code relies on and nothing more.
//
//   symbols:         Global_symbol, Global_symbol_table, String_intern_pool,
//                    Symbol_warnings
//   cross reference: Cross_reference
//   section passes:  decompress_input_section, read_zlib_header_size,
//                    Sized_dwarf_line_info, Relocation_context
//   scripts:         process_input_script (INPUT and GROUP lists only)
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
#include "layout.h"
#include "outfile.h"
#include "output.h"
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

class Cross_reference {
 public:
  void record_object(Object*) {}
  void begin_archive(const void*) {}
  void add_archive_stop(const void*) {}
};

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

// ---------------------------------------------------------------- scripts

class Path_searcher;
class Task_queue;
class Input_file;

// Reads INPUT(...) and GROUP(...) file lists; false when the file is not such
// a script.
bool process_input_script(Task_queue* queue, Global_symbol_table* symtab, Output_layout* layout,
                          Path_searcher* searcher, int dirindex, Input_object_list* objects,
                          Map_file_writer* map_writer, Group_archive_list* group,
                          const Input_item* item, Input_file* input, Task_token* next_blocker,
                          bool* used_next_blocker);

}  // namespace vantor

#endif
