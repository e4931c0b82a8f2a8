// Object build attributes.
#include "attributes.h"

#include <cstring>

#include "diagnostics.h"
#include "dwarf/leb128.h"
#include "elf/byteorder.h"
#include "outfile.h"
#include "parameters.h"
#include "target.h"

namespace vantor {

namespace {

// Falls back to little-endian while no valid target is set, so the readers and writers below work
// without one.
bool target_big_endian() { return parameters->target_valid() && parameters->target().is_big_endian(); }

// May return null, when no target is set or its description has no vendor name; callers must test
// before comparing or measuring it.
const char* processor_vendor_name() {
  if (!parameters->target_valid()) return nullptr;
  return parameters->target().description().attributes_vendor_name;
}

// Reads a NUL-terminated string that must end before end. On success *p moves past the NUL; on
// failure, including an empty range, neither *p nor *s changes.
bool read_string(const unsigned char** p, const unsigned char* end, std::string* s) {
  const void* nul = memchr(*p, '\0', static_cast<size_t>(end - *p));
  if (nul == nullptr) return false;
  s->assign(reinterpret_cast<const char*>(*p), static_cast<const unsigned char*>(nul) - *p);
  *p = static_cast<const unsigned char*>(nul) + 1;
  return true;
}

}  // namespace

// Does no bounds check: the caller must make sure four bytes remain.
uint32_t read_target_endian(const unsigned char** position) {
  uint32_t v = target_big_endian() ? elf::Big::r32(*position) : elf::Little::r32(*position);
  *position += 4;
  return v;
}

void append_target_endian(std::vector<unsigned char>* out, uint32_t value) {
  unsigned char b[4];
  if (target_big_endian())
    elf::Big::w32(b, value);
  else
    elf::Little::w32(b, value);
  out->insert(out->end(), b, b + 4);
}

// ---------------------------------------------------------------- values

int Attribute_value::arg_type(int vendor, int tag) {
  if (vendor == Vendor_object_attributes::VENDOR_GENERIC) {
    // Generic tags encode their type by parity: an odd tag takes a string, an even one an integer.
    // The compatibility tag is the exception and carries both, integer first.
    if (tag == Vendor_object_attributes::compatibility_tag)
      return ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL;
    return (tag & 1) != 0 ? ATTR_TYPE_FLAG_STR_VAL : ATTR_TYPE_FLAG_INT_VAL;
  }
  vantor_assert(vendor == Vendor_object_attributes::VENDOR_PROCESSOR);
  return parameters->target().attribute_arg_type(tag);
}

// Must agree byte for byte with encode below. For example, tag 6 with integer 200 takes 1 byte for
// the tag and 2 for the value, 3 in all; a default value takes none.
size_t Attribute_value::encoded_size(int tag) const {
  if (is_default()) return 0;
  size_t n = dwarf::uleb128_size(static_cast<uint64_t>(tag));
  if (type_ & ATTR_TYPE_FLAG_INT_VAL) n += dwarf::uleb128_size(int_value_);
  if (type_ & ATTR_TYPE_FLAG_STR_VAL) n += string_value_.size() + 1;
  return n;
}

void Attribute_value::encode(int tag, std::vector<unsigned char>* out) const {
  if (is_default()) return;
  dwarf::append_uleb128(out, static_cast<uint64_t>(tag));
  if (type_ & ATTR_TYPE_FLAG_INT_VAL) dwarf::append_uleb128(out, int_value_);
  if (type_ & ATTR_TYPE_FLAG_STR_VAL) {
    out->insert(out->end(), string_value_.begin(), string_value_.end());
    // The terminator is the extra byte that encoded_size counts for a string.
    out->push_back('\0');
  }
}

// ---------------------------------------------------------------- vendors

Vendor_object_attributes::Vendor_object_attributes(const Vendor_object_attributes& other)
    : vendor_(other.vendor_) {
  for (int i = 0; i < fixed_tags; ++i) fixed_[i] = other.fixed_[i];
  // The map owns its values through unique_ptr, so each one is cloned; the copy shares nothing
  // with the source.
  for (const auto& p : other.other_) other_[p.first] = std::make_unique<Attribute_value>(*p.second);
}

const char* Vendor_object_attributes::name() const {
  return vendor_ == VENDOR_PROCESSOR ? processor_vendor_name() : "zov";
}

// Returns the value slot for a tag, with its type set. A low tag reuses its fixed slot, whereas a
// high tag must not exist yet, so callers try find_attribute first.
Attribute_value* Vendor_object_attributes::new_attribute(int tag) {
  vantor_assert(tag >= 0);
  int type = Attribute_value::arg_type(vendor_, tag);
  Attribute_value* v;
  if (tag < fixed_tags) {
    v = &fixed_[tag];
  } else {
    auto ins = other_.emplace(tag, nullptr);
    vantor_assert(ins.second);
    ins.first->second = std::make_unique<Attribute_value>();
    v = ins.first->second.get();
  }
  v->set_type(type);
  return v;
}

// A low tag always yields its fixed slot, even if never set; null means a negative tag or an
// absent high one.
Attribute_value* Vendor_object_attributes::find_attribute(int tag) {
  if (tag < 0) return nullptr;
  if (tag < fixed_tags) return &fixed_[tag];
  auto p = other_.find(tag);
  return p == other_.end() ? nullptr : p->second.get();
}

const Attribute_value* Vendor_object_attributes::find_attribute(int tag) const {
  return const_cast<Vendor_object_attributes*>(this)->find_attribute(tag);
}

// Counts the vendor header as well as the attributes. The sum starts at tag 4, as does encode, so
// lower fixed tags are never emitted.
size_t Vendor_object_attributes::encoded_size() const {
  const char* vendor_name = name();
  if (vendor_name == nullptr) return 0;
  size_t s = 0;
  for (int i = 4; i < fixed_tags; ++i) s += fixed_[i].encoded_size(i);
  for (const auto& p : other_) s += p.second->encoded_size(p.first);
  // 13 is the generic header: 4 length bytes, 4 for "zov" with its NUL, 1 tag byte and 4 more
  // length bytes. Two bytes of attributes thus give 15, and no attributes give no subsection.
  if (vendor_ == VENDOR_GENERIC) return s == 0 ? 0 : s + 13;
  // Unlike the generic vendor, a named processor vendor gets its header even with no attributes to
  // hold.
  return s + 10 + strlen(vendor_name);
}

void Vendor_object_attributes::encode(std::vector<unsigned char>* out) const {
  size_t size = encoded_size();
  // A zero size also covers a null vendor name, so strlen below is never handed one.
  if (size == 0) return;
  const char* vendor_name = name();
  size_t name_bytes = strlen(vendor_name) + 1;
  append_target_endian(out, static_cast<uint32_t>(size));
  out->insert(out->end(), vendor_name, vendor_name + name_bytes);
  out->push_back(1);
  // The inner length counts the tag byte and itself but not the outer length or name: for a
  // 15-byte generic subsection, 15 - 4 - 4 = 7, which is 1 + 4 + 2 attribute bytes.
  append_target_endian(out, static_cast<uint32_t>(size - 4 - name_bytes));
  for (int i = 4; i < fixed_tags; ++i) {
    // The target picks the order of the fixed tags. It has to be a permutation of the same range,
    // or the bytes written would no longer match encoded_size.
    int tag = parameters->target().attribute_output_order(i);
    fixed_[tag].encode(tag, out);
  }
  for (const auto& p : other_) p.second->encode(p.first, out);
}

// ---------------------------------------------------------------- sections

Attributes_section_data::Attributes_section_data(const unsigned char* view, uint64_t size) {
  // Both vendor objects exist even for empty or unrecognized input, so other methods can
  // dereference them without a test. The parser indexes this array by vendor constant, so the
  // order matters.
  vendors_[0] = std::make_unique<Vendor_object_attributes>(Vendor_object_attributes::VENDOR_PROCESSOR);
  vendors_[1] = std::make_unique<Vendor_object_attributes>(Vendor_object_attributes::VENDOR_GENERIC);
  if (view == nullptr || size == 0 || view[0] != 'A') return;
  const char* processor = processor_vendor_name();
  const unsigned char* p = view + 1;
  const unsigned char* end = view + size;
  while (end - p >= 4) {
    // Lengths are measured from the start of the length field itself, hence the saved position.
    const unsigned char* section_start = p;
    uint64_t length = read_target_endian(&p);
    uint64_t room = static_cast<uint64_t>(end - section_start);
    // An overlong length is cut to the bytes present, so the attributes that did arrive are still
    // parsed.
    if (length > room) length = room;
    // A subsection must hold its length and a vendor name.
    if (length < 5) break;
    const unsigned char* section_end = section_start + length;
    std::string vendor_name;
    if (!read_string(&p, section_end, &vendor_name)) break;
    int vendor = -1;
    if (processor != nullptr && vendor_name == processor)
      vendor = Vendor_object_attributes::VENDOR_PROCESSOR;
    else if (vendor_name == "zov")
      vendor = Vendor_object_attributes::VENDOR_GENERIC;
    // Another vendor's subsection is stepped over whole, using its length.
    if (vendor < 0) {
      p = section_end;
      continue;
    }
    Vendor_object_attributes& attrs = *vendors_[vendor];
    while (p < section_end) {
      const unsigned char* sub_start = p;
      uint64_t sub_tag;
      // A damaged header abandons the rest of this vendor's subsection only; the outer loop goes
      // on with the next.
      if (!read_uleb128_of_link(&p, section_end, &sub_tag) || section_end - p < 4) {
        p = section_end;
        break;
      }
      uint64_t sub_length = read_target_endian(&p);
      // The length counts the tag and itself; it must lie inside the subsection.
      if (sub_length < static_cast<uint64_t>(p - sub_start) ||
          sub_length > static_cast<uint64_t>(section_end - sub_start)) {
        p = section_end;
        break;
      }
      const unsigned char* sub_end = sub_start + sub_length;
      // Only blocks with tag 1, the one encode writes, are read; others are skipped by length.
      if (sub_tag != 1) {
        p = sub_end;
        continue;
      }
      while (p < sub_end) {
        uint64_t tag;
        // Tags are held as int, so a larger one ends the block rather than wrapping negative.
        if (!read_uleb128_of_link(&p, sub_end, &tag) || tag > 0x7fffffff) {
          p = sub_end;
          break;
        }
        int t = static_cast<int>(tag);
        int type = Attribute_value::arg_type(vendor, t);
        vantor_assert((type & (Attribute_value::ATTR_TYPE_FLAG_INT_VAL |
                               Attribute_value::ATTR_TYPE_FLAG_STR_VAL)) != 0);
        // Both parts are parsed before anything is stored, so a truncated or over-32-bit value
        // leaves the attribute untouched.
        uint64_t int_value = 0;
        std::string str;
        bool ok = true;
        if (type & Attribute_value::ATTR_TYPE_FLAG_INT_VAL)
          ok = read_uleb128_of_link(&p, sub_end, &int_value) && int_value <= 0xffffffffu;
        if (ok && (type & Attribute_value::ATTR_TYPE_FLAG_STR_VAL)) ok = read_string(&p, sub_end, &str);
        if (!ok) {
          p = sub_end;
          break;
        }
        // A high tag seen again keeps its first value's slot.
        Attribute_value* v = attrs.find_attribute(t);
        // Reached with null only for a high tag not seen before, which meets new_attribute's
        // precondition.
        if (v == nullptr) v = attrs.new_attribute(t);
        v->set_type(type);
        if (type & Attribute_value::ATTR_TYPE_FLAG_INT_VAL)
          v->set_int_value(static_cast<unsigned>(int_value));
        if (type & Attribute_value::ATTR_TYPE_FLAG_STR_VAL) v->set_string_value(str);
      }
    }
    p = section_end;
  }
}

Attributes_section_data::Attributes_section_data(const Attributes_section_data& other) {
  for (int v = 0; v < 2; ++v)
    vendors_[v] = std::make_unique<Vendor_object_attributes>(*other.vendors_[v]);
}

size_t Attributes_section_data::encoded_size() const {
  size_t s = vendors_[0]->encoded_size() + vendors_[1]->encoded_size();
  // The extra byte is the leading 'A', written only when some vendor has content.
  return s == 0 ? 0 : s + 1;
}

void Attributes_section_data::encode(std::vector<unsigned char>* out) const {
  if (encoded_size() == 0) return;
  out->push_back('A');
  vendors_[0]->encode(out);
  vendors_[1]->encode(out);
}

// Compares the compatibility tags of an input with those held here, vendor by vendor, and reports
// mismatches as link errors without merging anything.
void Attributes_section_data::check_compatibility_tag(const char* input_name,
                                                      const Attributes_section_data* input) {
  for (int v = 0; v < 2; ++v) {
    const Attribute_value* in =
        input->vendors_[v]->find_attribute(Vendor_object_attributes::compatibility_tag);
    const Attribute_value* out =
        vendors_[v]->find_attribute(Vendor_object_attributes::compatibility_tag);
    // A zero flag asks for no particular toolchain, so the name matters only when the flag is
    // nonzero.
    if (in->int_value() != 0 && in->string_value() != "zov") {
      link_error(_("%s: must be processed by '%s' toolchain"), input_name,
                 in->string_value().c_str());
      // Stops at once, so an input that needs another toolchain gets no further mismatch report.
      return;
    }
    if (in->int_value() != out->int_value() || in->string_value() != out->string_value())
      link_error(_("%s: object tag '%d, %s' is incompatible with tag '%d, %s'"), input_name,
                 in->int_value(), in->string_value().c_str(), out->int_value(),
                 out->string_value().c_str());
  }
}

void Output_attributes_section_data::do_write(Output_image_file* of) {
  // An empty section asks for no output view at all.
  if (data_size() != 0) do_write(of->get_output_view(offset(), data_size()));
}

void Output_attributes_section_data::do_write(unsigned char* view) const {
  std::vector<unsigned char> bytes;
  data_.encode(&bytes);
  // The size was fixed earlier, so this catches attributes that changed since, before the copy
  // could overrun the view.
  vantor_assert(bytes.size() == data_size());
  if (!bytes.empty()) memcpy(view, bytes.data(), bytes.size());
}

}  // namespace vantor
