// STAND-IN until the output classes land: the smallest form of the base of
// data placed inside an output section, as the merged data, the
// exception-frame data and its header use it.  The real class replaces this
// file; the names and the virtual operations below are theirs.
#ifndef VANTOR_SECTION_DATA_STANDIN_H
#define VANTOR_SECTION_DATA_STANDIN_H

#include <cstdint>

#include "standins.h"
#include "vantor.h"

namespace vantor {

// Keeps the alignment, address, file offset and size of a piece of data inside an output section,
// and leaves its contents to derived classes. The public operations forward to protected virtuals
// that a derived class overrides. Address, offset and size carry valid flags, and reading one too
// early fails an assertion. Placing the data with set_address_and_offset is also the moment for a
// derived class to fix its size.
class Relobj;
class Map_file_writer;

class Output_section_data {
 public:
  explicit Output_section_data(uint64_t addralign) : addralign_(addralign) {}
  virtual ~Output_section_data() = default;
  Output_section_data(const Output_section_data&) = delete;
  Output_section_data& operator=(const Output_section_data&) = delete;

  uint64_t addralign() const { return addralign_; }
  uint64_t address() const {
    vantor_assert(address_valid_);
    return address_;
  }
  uint64_t offset() const {
    vantor_assert(offset_valid_);
    return offset_;
  }
  uint64_t data_size() const {
    vantor_assert(size_valid_);
    return data_size_;
  }
  bool is_data_size_valid() const { return size_valid_; }
  // Readable before the size is final, unlike data_size(); zero until a size is set.
  uint64_t current_data_size() const { return data_size_; }
  void set_address_and_offset(uint64_t address, uint64_t offset) {
    address_ = address;
    offset_ = offset;
    // The flags are set before the hook runs, so an override of set_final_data_size may call
    // address() and offset(). Nothing here clears size_valid_, so an override that calls
    // set_data_size each time asserts on a second placing.
    address_valid_ = offset_valid_ = true;
    set_final_data_size();
  }

  void write(Output_image_file* of) { do_write(of); }
  void write_to_buffer(unsigned char* buffer) { do_write_to_buffer(buffer); }
  bool add_input_section(Relobj* object, unsigned shndx) {
    return do_add_input_section(object, shndx);
  }
  bool output_offset(Relobj* object, unsigned shndx, int64_t offset, int64_t* out) const {
    return do_output_offset(object, shndx, offset, out);
  }
  void print_merge_stats(const char* section_name) { do_print_merge_stats(section_name); }
  void print_to_mapfile(Map_file_writer* writer) const { do_print_to_mapfile(writer); }

 protected:
  virtual void do_write(Output_image_file* of) = 0;
  virtual void set_final_data_size() {}
  // Input sections may be offered only to a class that overrides this.
  virtual bool do_add_input_section(Relobj*, unsigned) { vantor_unreachable(); }
  virtual bool do_output_offset(Relobj*, unsigned, int64_t, int64_t*) const { return false; }
  virtual void do_write_to_buffer(unsigned char*) { vantor_unreachable(); }
  virtual void do_print_merge_stats(const char*) {}
  virtual void do_print_to_mapfile(Map_file_writer*) const {}
  void set_data_size(uint64_t size) {
    vantor_assert(!size_valid_);
    data_size_ = size;
    size_valid_ = true;
  }
  // May be called repeatedly while the size is open, but not after set_data_size.
  void set_current_data_size(uint64_t size) {
    vantor_assert(!size_valid_);
    data_size_ = size;
  }

 private:
  uint64_t addralign_;
  uint64_t address_ = 0;
  uint64_t offset_ = 0;
  uint64_t data_size_ = 0;
  bool address_valid_ = false;
  bool offset_valid_ = false;
  bool size_valid_ = false;
};

}  // namespace vantor

#endif
