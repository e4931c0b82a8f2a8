// Object build attributes: the model, the reader, sizes, the writer, the
// compatibility check and the output data that writes the merged set.
#ifndef VANTOR_ATTRIBUTES_H
#define VANTOR_ATTRIBUTES_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "output.h"
#include "vantor.h"

namespace vantor {

class Attribute_value {
 public:
  enum { ATTR_TYPE_FLAG_INT_VAL = 1, ATTR_TYPE_FLAG_STR_VAL = 2, ATTR_TYPE_FLAG_NO_DEFAULT = 4 };

  int type() const { return type_; }
  void set_type(int type) { type_ = type; }
  unsigned int_value() const { return int_value_; }
  void set_int_value(unsigned v) { int_value_ = v; }
  const std::string& string_value() const { return string_value_; }
  void set_string_value(const std::string& s) { string_value_ = s; }

  bool is_default() const {
    return int_value_ == 0 && string_value_.empty() && (type_ & ATTR_TYPE_FLAG_NO_DEFAULT) == 0;
  }
  bool same_as(const Attribute_value& other) const {
    return int_value_ == other.int_value_ && string_value_ == other.string_value_;
  }
  size_t encoded_size(int tag) const;
  void encode(int tag, std::vector<unsigned char>* out) const;
  static int arg_type(int vendor, int tag);

 private:
  int type_ = 0;
  unsigned int_value_ = 0;
  std::string string_value_;
};

class Vendor_object_attributes {
 public:
  enum { VENDOR_PROCESSOR = 0, VENDOR_GENERIC = 1 };
  static constexpr int fixed_tags = 71;
  static constexpr int compatibility_tag = 32;

  explicit Vendor_object_attributes(int vendor) : vendor_(vendor) {}
  Vendor_object_attributes(const Vendor_object_attributes& other);
  Vendor_object_attributes& operator=(const Vendor_object_attributes&) = delete;

  int vendor() const { return vendor_; }
  // The tag's slot with its type set; a high tag must be new (or null).
  Attribute_value* new_attribute(int tag);
  Attribute_value* find_attribute(int tag);
  const Attribute_value* find_attribute(int tag) const;
  // The tags from fixed_tags up, in increasing order; a merge may drop one.
  const std::map<int, std::unique_ptr<Attribute_value>>& other_attributes() const {
    return other_;
  }
  void remove_other_attribute(int tag) { other_.erase(tag); }
  size_t encoded_size() const;
  void encode(std::vector<unsigned char>* out) const;
  const char* name() const;

 private:
  int vendor_;
  Attribute_value fixed_[fixed_tags];
  std::map<int, std::unique_ptr<Attribute_value>> other_;
};

class Attributes_section_data {
 public:
  // A null view or size 0 gives two empty vendor sets.  Malformed data is
  // never read outside the view; what cannot be parsed is ignored.
  Attributes_section_data(const unsigned char* view, uint64_t size);
  // A copy of both vendors' sets.
  Attributes_section_data(const Attributes_section_data& other);
  Attributes_section_data& operator=(const Attributes_section_data&) = delete;

  Vendor_object_attributes& vendor(int v) { return *vendors_[v]; }
  const Vendor_object_attributes& vendor(int v) const { return *vendors_[v]; }
  size_t encoded_size() const;
  void encode(std::vector<unsigned char>* out) const;
  void check_compatibility_tag(const char* input_name, const Attributes_section_data* input);

 private:
  std::unique_ptr<Vendor_object_attributes> vendors_[2];
};

// 32-bit values in the selected target's byte order.
uint32_t read_target_endian(const unsigned char** position);
void append_target_endian(std::vector<unsigned char>* out, uint32_t value);

// The output data that writes a merged attribute set; its size is known
// once every input is merged.
class Output_attributes_section_data : public Output_section_data {
 public:
  explicit Output_attributes_section_data(const Attributes_section_data& data)
      : Output_section_data(1), data_(data) {}
  // Writes the section at `view`, which holds data_size() bytes.
  void do_write(unsigned char* view) const;
  void do_write(Output_image_file* of) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _("** attributes"));
  }

 protected:
  uint64_t do_required_alignment() const override { return 1; }
  void set_final_data_size() override {
    if (!is_data_size_valid()) set_data_size(data_.encoded_size());
  }

 private:
  const Attributes_section_data& data_;
};

}  // namespace vantor

#endif
