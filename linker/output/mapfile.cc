// The map file.
#include "mapfile.h"

#include <errno.h>

#include <cstring>

#include "diagnostics.h"
#include "layout.h"
#include "object.h"
#include "output.h"
#include "parameters.h"
#include "target.h"

namespace vantor {

// Prints the link map as text in fixed columns to a file or to stdout. Reports on archive members
// and common symbols may come at any time and do nothing while no map is open, but the functions
// for sections, data and symbols use the stream unchecked and need an open map. Headings are
// printed with the first line that needs them, so an empty part leaves no heading. Lines are built
// by printing a name, moving to a column and then adding the numbers.
bool Map_file_writer::open_map_file(const char* name) {
  if (strcmp(name, "-") == 0) {
    file_ = stdout;
    return true;
  }
  file_ = fopen(name, "w");
  if (file_ == nullptr) {
    link_error(_("cannot open map file %s: %s"), name, strerror(errno));
    return false;
  }
  return true;
}

// fclose flushes what is still buffered, so a failed write such as one to a full disk can first
// show up here. Clearing file_ makes a second call harmless.
void Map_file_writer::close_map_file() {
  if (file_ == nullptr) return;
  if (fclose(file_) != 0) link_error(_("cannot close map file: %s"), strerror(errno));
  file_ = nullptr;
}

// One hex digit covers four bits: 8 digits for a 32-bit target and 16 for a 64-bit one.
int Map_file_writer::address_width() const { return parameters->target().get_size() / 4; }

// `column` is the number of characters already on the line. Fewer than two blanks before the
// target starts a new line: for target 16, a 14-character name gets two spaces, while a
// 15-character one wraps. The test also keeps the subtraction below from going under zero.
void Map_file_writer::advance_to_column(size_t column, size_t target) {
  if (column + 1 >= target) {
    fprintf(file_, "\n%*s", static_cast<int>(target), "");
  } else {
    fprintf(file_, "%*s", static_cast<int>(target - column), "");
  }
}

void Map_file_writer::print_memory_map_header() {
  if (memory_map_heading_) return;
  fputs(_("\nMemory map\n\n"), file_);
  memory_map_heading_ = true;
}

// `why` is printed when there is no symbol to name as the reason.
void Map_file_writer::report_include_archive_member(const std::string& member,
                                                    const Global_symbol* symbol,
                                                    const std::string& why) {
  if (file_ == nullptr) return;
  if (!archive_heading_) {
    fputs(_("Archive member included because of file (symbol)\n\n"), file_);
    archive_heading_ = true;
  }
  fputs(member.c_str(), file_);
  advance_to_column(member.size(), 30);
  if (symbol != nullptr) {
    // The reference that pulled the member in, or a -u on the command line.
    if (symbol->origin() == ORIGIN_OBJECT)
      fputs(symbol->object()->name().c_str(), file_);
    else if (symbol->origin() == ORIGIN_UNDEFINED)
      fputs("-u", file_);
    else
      report_internal_error(__FILE__, __LINE__, "report_include_archive_member");
    fprintf(file_, " (%s)", symbol->name());
  } else {
    fputs(why.c_str(), file_);
  }
  fputc('\n', file_);
}

void Map_file_writer::note_common_allocation(const Global_symbol* symbol, uint64_t size) {
  if (file_ == nullptr) return;
  if (!common_heading_) {
    fputs(_("\nAllocating common symbols\n"), file_);
    fputs(_("Common symbol       size              file\n\n"), file_);
    common_heading_ = true;
  }
  std::string name = symbol->readable_name();
  fputs(name.c_str(), file_);
  advance_to_column(name.size(), 20);
  char buf[50];
  snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(size));
  fputs(buf, file_);
  size_t n = strlen(buf);
  // Pads the size to 18 characters so that the file name starts at column 38, below its heading:
  // "0x400" gets 13 spaces.
  if (n < 18) fprintf(file_, "%*s", static_cast<int>(18 - n), "");
  if (symbol->origin() != ORIGIN_OBJECT) report_internal_error(__FILE__, __LINE__, "object");
  fprintf(file_, "%s\n", symbol->object()->name().c_str());
}

// A section without an output section counts as discarded, and just the types tested below are
// listed. The lines go through print_input_section, which does not print the memory map heading,
// so this list can come before it.
void Map_file_writer::print_discarded_sections(const Input_object_list* objects) {
  bool printed = false;
  for (Relobj* object : objects->relobjs()) {
    // An update's unchanged input has only the sections the base placed.
    if (object->is_unchanged_input()) continue;
    for (unsigned i = 0; i < object->shnum(); ++i) {
      uint32_t type = object->do_section_type(i);
      if (type != elf::SHT_PROGBITS && type != elf::SHT_NOBITS && type != elf::SHT_GROUP)
        continue;
      // The index is checked before output_section(i) is asked for, as the section count and the
      // output section count are kept separately.
      if (i >= object->output_section_count())
        report_internal_error(__FILE__, __LINE__, "is_section_included");
      if (object->output_section(i) != nullptr) continue;
      if (!printed) {
        fputs(_("\nDiscarded input sections\n\n"), file_);
        printed = true;
      }
      print_input_section(object, i);
    }
  }
}

void Map_file_writer::write_output_section_line(const Output_section* os) {
  write_section_line(os->name(), os->address(), os->data_size());
}

// The size is formatted into a buffer first so that the 0x prefix is right-aligned along with the
// digits: 0x1a0 gets five blanks in the ten-character field.
void Map_file_writer::write_section_line(const std::string& name, uint64_t address,
                                         uint64_t size) {
  print_memory_map_header();
  fprintf(file_, "\n%s", name.c_str());
  advance_to_column(name.size(), 16);
  char sizebuf[50];
  snprintf(sizebuf, sizeof sizebuf, "0x%llx", static_cast<unsigned long long>(size));
  fprintf(file_, "0x%0*llx %10s\n", address_width(), static_cast<unsigned long long>(address),
          sizebuf);
}

void Map_file_writer::print_input_section(Relobj* object, unsigned shndx) {
  Output_section* os = object->output_section(shndx);
  uint64_t address = 0;
  if (is_real_output_section(os)) {
    uint64_t off = object->output_section_offset(shndx);
    // An invalid offset is printed as it stands; adding the section's address would turn it into
    // an ordinary-looking number.
    address = off == invalid_address ? off : os->address() + off;
  }
  uint64_t size = object->do_section_size(shndx);
  if (const Compressed_section_table* t = object->compressed_sections()) {
    auto p = t->find(shndx);
    // For a section listed as compressed, the size recorded in the table replaces the one from the
    // section itself.
    if (p != t->end()) size = p->second.size;
  }
  write_input_section_line(object->do_section_name(shndx), address, size, object->name());
  // Symbol values are listed just for sections that were placed in the output; a discarded one
  // ends with its own line.
  if (!is_real_output_section(os)) return;
  // The globals this object defines in the section.
  for (const auto& [symbol, value] : defined_symbols_in(object, shndx))
    write_symbol_line(value, symbol->readable_name());
}

void Map_file_writer::write_input_section_line(const std::string& name, uint64_t address,
                                               uint64_t size, const std::string& file) {
  fprintf(file_, " %s", name.c_str());
  // The leading blank counts as a column, hence the + 1.
  advance_to_column(name.size() + 1, 16);
  char sizebuf[50];
  snprintf(sizebuf, sizeof sizebuf, "0x%llx", static_cast<unsigned long long>(size));
  fprintf(file_, "0x%0*llx %10s %s\n", address_width(), static_cast<unsigned long long>(address),
          sizebuf, file.c_str());
}

// The 16 blanks put the value below the addresses of the section lines.
void Map_file_writer::write_symbol_line(uint64_t value, const std::string& name) {
  fprintf(file_, "%16s0x%0*llx                %s\n", "", address_width(),
          static_cast<unsigned long long>(value), name.c_str());
}

// Data that has no address yet is shown at address 0.
void Map_file_writer::write_output_data_line(const Output_data* data, const char* label) {
  write_data_line(label, data->is_address_valid() ? data->address() : 0,
                  data->current_data_size());
}

void Map_file_writer::write_data_line(const char* label, uint64_t address, uint64_t size) {
  // Prints the heading if this is the first line of the memory map, so data lines and output
  // section lines may come in either order.
  print_memory_map_header();
  fprintf(file_, " %s", label);
  advance_to_column(strlen(label) + 1, 16);
  char sizebuf[50];
  snprintf(sizebuf, sizeof sizebuf, "0x%llx", static_cast<unsigned long long>(size));
  fprintf(file_, "0x%0*llx %10s\n", address_width(), static_cast<unsigned long long>(address),
          sizebuf);
}

}  // namespace vantor
