// STAND-INS.  The smallest forms of the layout and the section passes
// that the input code calls.  Each
// is replaced by the real class when its subsystem lands; until then these
// keep exactly the contract the input code relies on and nothing more.
//
//   layout/output:   Output_section, Output_layout, Kept_section,
//                    Output_image_file, Output_symtab_xindex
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
#include "symbols.h"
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
