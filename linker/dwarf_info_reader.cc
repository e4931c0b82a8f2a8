// The unit walker of input objects.
#include "dwarf_info_reader.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics.h"
#include "object.h"

namespace vantor {

// Reads the header of each unit in a debug section, decodes the unit's first entry and passes both
// to a virtual hook. scan_units() fetches the section and picks the byte order, do_scan_units()
// steps from unit to unit, and read_first_die() fills one Dwarf_die that is reused for the next
// unit. The entry's string lookups go back to the reader for the string sections and the current
// unit's header and offset base, so a hook must use the entry before it returns. Fetched sections
// are recorded in held_ and released by the destructor.
const dwarf::Form_value* Dwarf_die::find(uint32_t at) const {
  for (const auto& a : attrs_)
    if (a.first == at) return &a.second;
  return nullptr;
}

// Also false when the attribute is present in another class, such as a string; *value is then left
// alone. A signed constant is handed over through the same unsigned field.
bool Dwarf_die::unsigned_attribute(uint32_t at, uint64_t* value) const {
  const dwarf::Form_value* v = find(at);
  if (v == nullptr) return false;
  switch (v->cls) {
    case dwarf::Value_class::constant:
    case dwarf::Value_class::signed_constant:
    case dwarf::Value_class::flag:
    case dwarf::Value_class::unit_ref:
    case dwarf::Value_class::info_ref:
    case dwarf::Value_class::signature:
    case dwarf::Value_class::sec_offset:
      *value = v->u;
      return true;
    default:
      return false;
  }
}

// Strings stored in the entry need no further section. For the indirect classes the string
// sections are loaded on first use, so objects whose strings nobody asks for skip that work.
const char* Dwarf_die::string_attribute(uint32_t at) const {
  const dwarf::Form_value* v = find(at);
  if (v == nullptr) return nullptr;
  if (v->cls == dwarf::Value_class::string) return v->str;
  if (v->cls != dwarf::Value_class::strp && v->cls != dwarf::Value_class::line_strp &&
      v->cls != dwarf::Value_class::strx)
    return nullptr;
  reader_->load_string_sections();
  return dwarf::form_string(reader_->strings_, *v, reader_->header_.offset_size,
                            reader_->str_offsets_base_);
}

Dwarf_info_reader::Dwarf_info_reader(bool is_type_units, Object* object, unsigned shndx,
                                     unsigned abbrev_shndx)
    : is_type_units_(is_type_units), object_(object), shndx_(shndx), abbrev_shndx_(abbrev_shndx) {}

Dwarf_info_reader::~Dwarf_info_reader() { free_sections(); }

// Frees just the buffers marked is_new. The copies in abbrev_, section_ and strings_ share these
// pointers and are dead afterwards.
void Dwarf_info_reader::free_sections() {
  for (Held& h : held_)
    if (h.is_new) free(const_cast<unsigned char*>(h.data));
  held_.clear();
}

// The returned Held is a copy for reading; the one in held_ carries the duty to free. Data that
// could not be had counts as size 0.
Dwarf_info_reader::Held Dwarf_info_reader::fetch(unsigned shndx) {
  Held h;
  h.data = object_->uncompressed_section_bytes(shndx, &h.size, &h.is_new);
  if (h.data == nullptr) h.size = 0;
  held_.push_back(h);
  return h;
}

// The default hooks do nothing, so a subclass overrides just the kind of unit it wants.
void Dwarf_info_reader::on_compilation_unit(uint64_t, uint64_t, const Dwarf_die&) {}
void Dwarf_info_reader::on_type_unit(uint64_t, uint64_t, uint64_t, uint64_t, const Dwarf_die&) {}

// This is a counted warning, so damaged debug info fails the link only under --fatal-warnings.
void Dwarf_info_reader::corrupt() {
  link_warning(_("%s: corrupt debug info in %s"), object_->name().c_str(),
               object_->do_section_name(shndx_).c_str());
}

void Dwarf_info_reader::load_string_sections() {
  if (strings_loaded_) return;
  // Set before the search, so an object without string sections is not searched again at each
  // lookup.
  strings_loaded_ = true;
  // Index 0 is the null section of ELF and stands for "not found" here; take() then leaves that
  // part of strings_ empty.
  unsigned str = 0, offsets = 0, line_str = 0;
  for (unsigned i = 1; i < object_->shnum(); ++i) {
    if (object_->do_section_type(i) != elf::SHT_PROGBITS) continue;
    std::string name = object_->do_section_name(i);
    const char* rest = nullptr;
    if (name.compare(0, 7, ".debug_") == 0)
      rest = name.c_str() + 7;
    else if (name.compare(0, 8, ".zdebug_") == 0)
      rest = name.c_str() + 8;
    if (rest == nullptr) continue;
    // Both spellings are cut down to the same rest: ".debug_str" and ".zdebug_str" give "str". If
    // several sections match, the last one is used.
    if (strcmp(rest, "str") == 0 || strcmp(rest, "str.dwo") == 0)
      str = i;
    else if (strcmp(rest, "str_offsets") == 0 || strcmp(rest, "str_offsets.dwo") == 0)
      offsets = i;
    else if (strcmp(rest, "line_str") == 0)
      line_str = i;
  }
  auto take = [&](unsigned shndx, dwarf::Section* s) {
    if (shndx == 0) return;
    Held h = fetch(shndx);
    s->data = h.data;
    s->size = h.size;
  };
  take(str, &strings_.str);
  take(offsets, &strings_.str_offsets);
  take(line_str, &strings_.line_str);
}

bool Dwarf_info_reader::read_first_die(dwarf::Reader& r, Dwarf_die* die) {
  die->reader_ = this;
  die->attrs_.clear();
  die->tag_ = 0;
  uint64_t code = r.uleb();
  if (!r.ok()) return false;
  // Code 0 is a null entry: the read succeeds with tag 0 and no attributes, and the hook is still
  // called.
  if (code == 0) return true;
  if (!abbrev_loaded_) {
    abbrev_loaded_ = true;
    if (abbrev_shndx_ != 0) abbrev_ = fetch(abbrev_shndx_);
  }
  // Neighbouring units often share one abbreviation table, so it is parsed again only when the
  // offset changes.
  if (abbrev_offset_ != header_.abbrev_offset) {
    dwarf::Section s{abbrev_.data, abbrev_.size};
    if (abbrev_.data == nullptr || !abbrevs_.read(s, header_.abbrev_offset, r.order())) {
      // A failed read may have left the table half filled, so the offset is reset to match no real
      // table and the next request parses anew.
      abbrev_offset_ = ~uint64_t{0};
      return false;
    }
    abbrev_offset_ = header_.abbrev_offset;
  }
  const dwarf::Abbrev* a = abbrevs_.find(code);
  if (a == nullptr) return false;
  die->tag_ = a->tag;
  dwarf::Form_context c;
  c.version = header_.version;
  c.offset_size = header_.offset_size;
  c.address_size = header_.address_size;
  // Attributes have no index or length of their own: each form must be decoded in order to find
  // where the next begins. An implicit constant comes from the abbreviation and takes no bytes in
  // the entry.
  for (const dwarf::Attr_spec& s : a->attrs) {
    dwarf::Form_value v;
    if (!dwarf::read_form(r, s.form, c, s.implicit_const, &v)) return false;
    die->attrs_.emplace_back(s.name, v);
  }
  return true;
}

template <bool big>
void Dwarf_info_reader::do_scan_units() {
  dwarf::Reader r(section_.data, section_.size, elf::Byte_order{big});
  Dwarf_die die;
  while (!r.at_end()) {
    // A unit of length 0 (zero padding) holds nothing.
    if (r.left() >= 4 && elf::Byte_order{big}.read(r.pos(), 4) == 0) {
      r.skip(4);
      continue;
    }
    dwarf::Header_status st = dwarf::read_unit_header(r, &header_, is_type_units_);
    if (st != dwarf::Header_status::ok) {
      corrupt();
      return;
    }
    // A 32-bit unit at 0x40 whose length field says 0x30 ends at 0x40 + 4 + 0x30 = 0x74, so the
    // hook gets 0x34.
    uint64_t length = header_.end - header_.offset;
    // A second reader that stops at the unit's end keeps a damaged entry from running into the
    // next unit.
    dwarf::Reader d(section_.data, header_.end, elf::Byte_order{big});
    d.seek(header_.die_offset);
    if (!read_first_die(d, &die)) {
      corrupt();
      return;
    }
    // The base is settled anew for each unit and before the hook runs, because string_attribute()
    // resolves indexed strings against it.
    uint64_t base = 0;
    if (die.unsigned_attribute(dwarf::DW_AT_str_offsets_base, &base))
      str_offsets_base_ = base;
    else
      str_offsets_base_ = header_.version >= 5 ? 8 : 0;
    bool type_unit = header_.unit_type == dwarf::DW_UT_type ||
                     header_.unit_type == dwarf::DW_UT_split_type;
    if (type_unit)
      on_type_unit(header_.offset, length, header_.type_offset, header_.signature, die);
    else
      on_compilation_unit(header_.offset, length, die);
    // Skips the remaining entries of the unit, which are not decoded.
    r.seek(header_.end);
  }
}

// A missing section number, or a section without bytes, ends quietly: no hook and no warning.
void Dwarf_info_reader::scan_units() {
  if (shndx_ == 0 || shndx_ >= object_->shnum()) return;
  Held h = fetch(shndx_);
  section_.data = h.data;
  section_.size = h.size;
  if (section_.data == nullptr || section_.size == 0) return;
  if (object_->is_big_endian())
    do_scan_units<true>();
  else
    do_scan_units<false>();
}

}  // namespace vantor
