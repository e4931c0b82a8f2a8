// The map file named by -Map: archive members pulled in, common symbols,
// discarded input sections and the memory map.
#ifndef VANTOR_MAPFILE_H
#define VANTOR_MAPFILE_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace vantor {

class Global_symbol;
class Input_object_list;
class Output_data;
class Output_section;
class Relobj;

class Map_file_writer {
 public:
  Map_file_writer() = default;
  ~Map_file_writer() { close_map_file(); }
  Map_file_writer(const Map_file_writer&) = delete;
  Map_file_writer& operator=(const Map_file_writer&) = delete;
  // "-" is standard output.  False after reporting when it cannot be opened.
  bool open_map_file(const char* name);
  void close_map_file();
  FILE* file() const { return file_; }

  void report_include_archive_member(const std::string& member, const Global_symbol* symbol,
                                     const std::string& why);
  void note_common_allocation(const Global_symbol* symbol, uint64_t size);
  void print_discarded_sections(const Input_object_list* objects);
  void write_output_section_line(const Output_section* os);
  void print_input_section(Relobj* object, unsigned shndx);
  void write_output_data_line(const Output_data* data, const char* label);
  // The same lines from plain values, for an output updated in place.
  void write_section_line(const std::string& name, uint64_t address, uint64_t size);
  void write_input_section_line(const std::string& name, uint64_t address, uint64_t size,
                                const std::string& file);
  void write_symbol_line(uint64_t value, const std::string& name);
  void write_data_line(const char* label, uint64_t address, uint64_t size);

 private:
  void advance_to_column(size_t column, size_t target);
  void print_memory_map_header();
  int address_width() const;
  FILE* file_ = nullptr;
  bool archive_heading_ = false;
  bool common_heading_ = false;
  bool memory_map_heading_ = false;
};

}  // namespace vantor

#endif
