// vobb, the DWARF package tool: split-DWARF inputs, the package file and
// its unit index sections.
#ifndef VOBB_VOBB_H
#define VOBB_VOBB_H

#include <sys/uio.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dirsearch.h"
#include "dwarf_reader.h"
#include "task.h"
#include "object.h"
#include "stringpool.h"

namespace vantor {

// One file of the input list: the split-DWARF object id that a skeleton
// unit gave for it (0 for a file operand) and its name.
struct Split_unit_entry {
  uint64_t dwo_id;
  std::string dwo_name;
};
using Split_unit_list = std::vector<Split_unit_entry>;

// DW_SECT columns of a version 2 unit index.
enum Dw_sect : unsigned {
  DW_SECT_INFO = 1,
  DW_SECT_TYPES = 2,
  DW_SECT_ABBREV = 3,
  DW_SECT_LINE = 4,
  DW_SECT_LOC = 5,
  DW_SECT_STR_OFFSETS = 6,
  DW_SECT_MACINFO = 7,
  DW_SECT_MACRO = 8,
  DW_SECT_MAX = 8,
};

struct Section_span {
  uint32_t offset = 0;
  uint32_t size = 0;
};

// One unit of a package: its signature and its contribution to each
// package section, by DW_SECT column (0 unused).
struct Unit_section_set {
  uint64_t signature = 0;
  Section_span spans[DW_SECT_MAX + 1];
};

// The open-addressed table of one unit index, and its rows in entry order.
class Package_index {
 public:
  // Whether the signature is present; *slot is where it is or would go.
  bool find_slot(uint64_t signature, uint32_t* slot);
  void enter_set(uint32_t slot, std::unique_ptr<Unit_section_set> set);
  uint32_t slot_count() const { return slot_count_; }
  uint32_t used_count() const { return used_count_; }
  uint32_t column_mask() const { return column_mask_; }
  uint64_t slot_signature(uint32_t slot) const { return signatures_[slot]; }
  uint32_t slot_row(uint32_t slot) const { return rows_of_slots_[slot]; }
  const std::vector<std::unique_ptr<Unit_section_set>>& rows() const { return rows_; }

 private:
  void grow();
  static uint32_t probe(const std::vector<uint64_t>& signatures, const std::vector<uint32_t>& rows,
                        uint32_t slot_count, uint64_t signature);
  uint32_t slot_count_ = 0;
  uint32_t used_count_ = 0;
  uint32_t column_mask_ = 0;
  std::vector<uint64_t> signatures_;
  std::vector<uint32_t> rows_of_slots_;
  std::vector<std::unique_ptr<Unit_section_set>> rows_;
};

// The package being written.
class Package_output_file {
 public:
  explicit Package_output_file(const char* name);
  ~Package_output_file();
  Package_output_file(const Package_output_file&) = delete;
  Package_output_file& operator=(const Package_output_file&) = delete;

  const char* name() const { return name_.c_str(); }
  bool has_identity() const { return size_ != 0; }
  void record_target_info(unsigned machine, int size, bool big_endian);
  uint32_t add_string(const char* text, size_t length);
  // The package takes `bytes` (allocated with malloc) except for column 1,
  // whose bytes are written at once and stay the caller's.
  uint32_t add_contribution(unsigned column, const unsigned char* bytes, uint32_t length,
                            uint32_t alignment);
  void add_cu_set(std::unique_ptr<Unit_section_set> set);
  void add_tu_set(std::unique_ptr<Unit_section_set> set);
  bool lookup_type_unit(uint64_t signature);
  void finalize();

  static const char* get_dwarf_section_name(unsigned column);

 private:
  struct Section_contribution {
    uint32_t offset;
    uint32_t size;
    unsigned char* bytes;
  };
  struct Package_section {
    const char* name;
    uint64_t offset = 0;
    uint32_t size = 0;
    uint32_t alignment = 1;
    std::vector<Section_contribution> contributions;
  };

  void create_file();
  unsigned add_output_section(const char* name, uint32_t alignment);
  void write_whole_section(const char* name, const unsigned char* bytes, uint32_t length,
                           uint32_t alignment);
  void write_contributions(Package_section* section);
  void write_index(const char* name, const Package_index& index);
  void write_at(uint64_t offset, const void* bytes, size_t length, const char* what);
  void write_vector(uint64_t offset, std::vector<struct iovec>* parts, const char* what);
  void flush_info_run();
  template <int size, bool big>
  void sized_write_ehdr();
  template <int size, bool big>
  void sized_write_shdrs(unsigned shstrndx, uint32_t shstrtab_offset, uint64_t shstrtab_file_offset,
                         uint32_t shstrtab_size);
  void write_ehdr();

  static constexpr size_t info_run_limit = size_t{1} << 20;

  std::string name_;
  std::string temp_name_;
  std::vector<unsigned char> info_run_;
  uint64_t info_run_start_ = 0;
  unsigned machine_ = 0;
  int size_ = 0;
  bool big_endian_ = false;
  int fd_ = -1;
  uint64_t next_free_ = 0;
  unsigned section_count_ = 1;
  std::vector<Package_section> sections_;
  unsigned section_map_[DW_SECT_MAX + 1] = {};
  uint64_t shoff_ = 0;
  bool have_strings_ = false;
  String_intern_pool strings_;
  String_intern_pool section_names_;
  Package_index cu_index_;
  Package_index tu_index_;
  uint64_t last_type_signature_ = 0;
  uint32_t last_type_slot_ = 0;
  bool last_type_valid_ = false;
};

// The sections of an input that take part, by role.
struct Dwo_sections {
  unsigned by_column[DW_SECT_MAX + 1] = {};  // single-valued roles; types in `types`
  std::vector<unsigned> types;
  unsigned str = 0;
  unsigned cu_index = 0;
  unsigned tu_index = 0;
  unsigned loclists = 0;
  unsigned rnglists = 0;
};

// A split-DWARF object, package or executable, read as an object of the
// linker through its section services only.
template <int size, bool big>
class Sized_relobj_dwo : public Sized_relobj_file<size, big> {
 public:
  Sized_relobj_dwo(const std::string& name, Input_file* input, const elf::Ehdr& ehdr)
      : Sized_relobj_file<size, big>(name, input, 0, ehdr) {}
  void setup();

  void do_read_symbols(Read_symbols_result*) override { unreachable("do_read_symbols"); }
  void do_layout(Global_symbol_table*, Output_layout*, Read_symbols_result*) override {
    unreachable("do_layout");
  }
  void do_add_symbols(Global_symbol_table*, Read_symbols_result*, Output_layout*) override {
    unreachable("do_add_symbols");
  }
  Member_inclusion do_should_include_member(Global_symbol_table*, Output_layout*,
                                            Read_symbols_result*, std::string*) override {
    unreachable("do_should_include_member");
  }
  void do_for_all_global_symbols(Read_symbols_result*, Symbol_visitor_base*) override {
    unreachable("do_for_all_global_symbols");
  }
  void do_read_relocs(Reloc_section_set*) override { unreachable("do_read_relocs"); }
  void do_gc_process_relocs(Global_symbol_table*, Output_layout*, Reloc_section_set*) override {
    unreachable("do_gc_process_relocs");
  }
  void do_scan_relocs(Global_symbol_table*, Output_layout*, Reloc_section_set*) override {
    unreachable("do_scan_relocs");
  }
  void do_relocate(Global_symbol_table*, Output_layout*, Output_image_file*) override {
    unreachable("do_relocate");
  }
  void do_count_local_symbols(String_intern_pool*, String_intern_pool*) override {
    unreachable("do_count_local_symbols");
  }
  Extended_shndx_table* do_initialize_xindex() override { unreachable("do_initialize_xindex"); }
  void do_layout_deferred_sections(Output_layout*) override {
    unreachable("do_layout_deferred_sections");
  }

 private:
  [[noreturn]] static void unreachable(const char* operation) {
    report_internal_error(__FILE__, __LINE__, operation);
  }
};

// What holds an input file's lock while it is read: vobb runs no task
// queue, so its tasks never run.
class Input_lock_holder : public Task {
 public:
  Task_token* pending_blocker() override { return nullptr; }
  void claim_locks(Task_lock_set*) override {}
  void run(Task_queue*) override {}
  std::string task_label() override { return "vobb"; }
};

class Split_unit_file {
 public:
  explicit Split_unit_file(const char* name) : name_(name) {}
  ~Split_unit_file();
  Split_unit_file(const Split_unit_file&) = delete;
  Split_unit_file& operator=(const Split_unit_file&) = delete;

  // Opens and identifies the file; with a package that has no identity
  // yet, gives it this file's.
  Relobj* make_object(Package_output_file* package);
  void read(Package_output_file* package);
  void read_executable(Split_unit_list* list);
  bool verify(const Split_unit_list& list);

  // Used by the unit readers.
  void add_unit_set(Package_output_file* package, const Dwo_sections& sections, unsigned types_shndx,
                    bool is_type_units);
  Section_span copy_section(Package_output_file* package, unsigned shndx, unsigned column);
  uint32_t remap_str_offset(uint32_t offset) const;
  unsigned char* remap_str_offsets(const unsigned char* contents, uint64_t length);

 private:
  template <int size, bool big>
  Relobj* make_dwo(const unsigned char* ident, unsigned* machine);
  void classify(Dwo_sections* sections, bool executable);
  void read_string_section(Package_output_file* package, unsigned shndx);
  void read_unit_index(unsigned shndx, const Dwo_sections& sections, Package_output_file* package,
                       bool is_type_index);
  template <bool big>
  void sized_read_unit_index(unsigned shndx, const Dwo_sections& sections,
                             Package_output_file* package, bool is_type_index);
  template <bool big>
  bool sized_verify_dwo_list(unsigned shndx, const Split_unit_list& list);
  bool units_are_version5(unsigned info_shndx);

  std::string name_;
  Input_lock_holder task_;
  std::unique_ptr<Input_file> input_;
  std::unique_ptr<Relobj> object_;
  std::vector<Section_span> copy_cache_;
  // (old offset, new offset) per string, then (section size, 0).
  std::vector<std::pair<uint32_t, uint32_t>> str_map_;
  // DWARF 5 string-offset tables start with a header that is kept as it is.
  bool str_offsets_have_headers_ = false;
};

}  // namespace vantor

#endif
