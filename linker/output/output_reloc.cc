// Output relocation records and the sections that hold them.
#include "output_reloc.h"

#include <algorithm>
#include <tuple>

#include "layout.h"
#include "object.h"
#include "outfile.h"
#include "parameters.h"
#include "symbols.h"
#include "target.h"

namespace vantor {

namespace {

// The object as the sized relocatable object it must be.
template <int size, bool big>
Sized_relobj<size, big>* sized_relobj(Relobj* object, int line, const char* function) {
  if (object == nullptr || object->elfsize() != size || object->is_big_endian() != big)
    report_internal_error(__FILE__, line, function);
  return static_cast<Sized_relobj<size, big>*>(object);
}

// The output section of an object's input section, or null.
Output_section* output_section_of(Relobj* object, unsigned shndx) {
  if (shndx >= object->output_section_count()) return nullptr;
  Output_section* os = object->output_section(shndx);
  return is_real_output_section(os) ? os : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- records

bool local_value_reloc_ok(Relobj* object, unsigned index) {
  if (index != 0) return true;
  object->report_error(_("local symbol %u has bad shndx %u"), 0u, 0u);
  return false;
}

template <bool dynamic, int size, bool big>
void Output_reloc<elf::SHT_REL, dynamic, size, big>::set_type(unsigned type, int line) {
  if ((type & ~type_mask) != 0) report_internal_error(__FILE__, line, "Output_reloc");
  type_word_ = type;
}

template <bool dynamic, int size, bool big>
Output_reloc<elf::SHT_REL, dynamic, size, big>::Output_reloc(Global_symbol* gsym, unsigned type,
                                                             Output_data* od, Address address,
                                                             bool is_relative,
                                                             bool is_symbolless,
                                                             bool use_plt_offset)
    : target_ref_(gsym), place_(od), place_offset_(address),
      symbol_code_(reloc_code::global_symbol) {
  set_type(type, __LINE__);
  set_flags(is_relative, is_symbolless, false, use_plt_offset);
  if (dynamic) set_needs_dynsym_index();
}

template <bool dynamic, int size, bool big>
Output_reloc<elf::SHT_REL, dynamic, size, big>::Output_reloc(Global_symbol* gsym, unsigned type,
                                                             Relobj* relobj, unsigned shndx,
                                                             Address address, bool is_relative,
                                                             bool is_symbolless,
                                                             bool use_plt_offset)
    : target_ref_(gsym), place_(relobj), place_offset_(address),
      symbol_code_(reloc_code::global_symbol), place_shndx_(shndx) {
  check_shndx(shndx, __LINE__);
  set_type(type, __LINE__);
  set_flags(is_relative, is_symbolless, false, use_plt_offset);
  if (dynamic) set_needs_dynsym_index();
}

template <bool dynamic, int size, bool big>
Output_reloc<elf::SHT_REL, dynamic, size, big>::Output_reloc(
    Relobj* relobj, unsigned local_index, unsigned type, Output_data* od, Address address,
    bool is_relative, bool is_symbolless, bool is_section_symbol, bool use_plt_offset)
    : target_ref_(relobj), place_(od), place_offset_(address), symbol_code_(local_index) {
  if (local_index == reloc_code::global_symbol || local_index == reloc_code::invalid)
    report_internal_error(__FILE__, __LINE__, "Output_reloc");
  set_type(type, __LINE__);
  set_flags(is_relative, is_symbolless, is_section_symbol, use_plt_offset);
  if (dynamic) set_needs_dynsym_index();
}

template <bool dynamic, int size, bool big>
Output_reloc<elf::SHT_REL, dynamic, size, big>::Output_reloc(
    Relobj* relobj, unsigned local_index, unsigned type, unsigned shndx, Address address,
    bool is_relative, bool is_symbolless, bool is_section_symbol, bool use_plt_offset)
    : target_ref_(relobj), place_(relobj), place_offset_(address), symbol_code_(local_index),
      place_shndx_(shndx) {
  if (local_index == reloc_code::global_symbol || local_index == reloc_code::invalid)
    report_internal_error(__FILE__, __LINE__, "Output_reloc");
  check_shndx(shndx, __LINE__);
  set_type(type, __LINE__);
  set_flags(is_relative, is_symbolless, is_section_symbol, use_plt_offset);
  if (dynamic) set_needs_dynsym_index();
}

template <bool dynamic, int size, bool big>
Output_reloc<elf::SHT_REL, dynamic, size, big>::Output_reloc(Output_section* os, unsigned type,
                                                             Output_data* od, Address address,
                                                             bool is_relative)
    : target_ref_(os), place_(od), place_offset_(address),
      symbol_code_(reloc_code::section_symbol) {
  set_type(type, __LINE__);
  set_flags(is_relative, is_relative, true, false);
  if (dynamic) set_needs_dynsym_index();
  else os->set_needs_symtab_index();
}

template <bool dynamic, int size, bool big>
Output_reloc<elf::SHT_REL, dynamic, size, big>::Output_reloc(Output_section* os, unsigned type,
                                                             Relobj* relobj, unsigned shndx,
                                                             Address address, bool is_relative)
    : target_ref_(os), place_(relobj), place_offset_(address),
      symbol_code_(reloc_code::section_symbol), place_shndx_(shndx) {
  check_shndx(shndx, __LINE__);
  set_type(type, __LINE__);
  set_flags(is_relative, is_relative, true, false);
  if (dynamic) set_needs_dynsym_index();
  else os->set_needs_symtab_index();
}

template <bool dynamic, int size, bool big>
Output_reloc<elf::SHT_REL, dynamic, size, big>::Output_reloc(unsigned type, Output_data* od,
                                                             Address address, bool is_relative)
    : place_(od), place_offset_(address), symbol_code_(0) {
  set_type(type, __LINE__);
  set_flags(is_relative, false, false, false);
}

template <bool dynamic, int size, bool big>
Output_reloc<elf::SHT_REL, dynamic, size, big>::Output_reloc(unsigned type, Relobj* relobj,
                                                             unsigned shndx, Address address,
                                                             bool is_relative)
    : place_(relobj), place_offset_(address), symbol_code_(0), place_shndx_(shndx) {
  check_shndx(shndx, __LINE__);
  set_type(type, __LINE__);
  set_flags(is_relative, false, false, false);
}

template <bool dynamic, int size, bool big>
Output_reloc<elf::SHT_REL, dynamic, size, big>::Output_reloc(unsigned type, void* arg,
                                                             Output_data* od, Address address)
    : target_ref_(arg), place_(od), place_offset_(address),
      symbol_code_(reloc_code::target_specific) {
  set_type(type, __LINE__);
}

template <bool dynamic, int size, bool big>
Output_reloc<elf::SHT_REL, dynamic, size, big>::Output_reloc(unsigned type, void* arg,
                                                             Relobj* relobj, unsigned shndx,
                                                             Address address)
    : target_ref_(arg), place_(relobj), place_offset_(address),
      symbol_code_(reloc_code::target_specific), place_shndx_(shndx) {
  check_shndx(shndx, __LINE__);
  set_type(type, __LINE__);
}

template <bool dynamic, int size, bool big>
void* Output_reloc<elf::SHT_REL, dynamic, size, big>::target_arg() const {
  if (!is_target_specific()) report_internal_error(__FILE__, __LINE__, "target_arg");
  return target_ref_;
}

template <bool dynamic, int size, bool big>
Output_section* Output_reloc<elf::SHT_REL, dynamic, size, big>::section_of_local_symbol_section()
    const {
  return output_section_of(static_cast<Relobj*>(target_ref_), symbol_code_);
}

template <bool dynamic, int size, bool big>
void Output_reloc<elf::SHT_REL, dynamic, size, big>::set_needs_dynsym_index() {
  if (is_symbolless()) return;
  switch (symbol_code_) {
    case 0:
    case reloc_code::target_specific: return;
    case reloc_code::invalid: report_internal_error(__FILE__, __LINE__, "set_needs_dynsym_index");
    case reloc_code::global_symbol:
      if (target_ref_ != nullptr) static_cast<Global_symbol*>(target_ref_)->set_needs_dynamic_entry();
      return;
    case reloc_code::section_symbol:
      static_cast<Output_section*>(target_ref_)->set_needs_dynsym_index();
      return;
    default: {
      auto* object = sized_relobj<size, big>(static_cast<Relobj*>(target_ref_), __LINE__,
                                             "set_needs_dynsym_index");
      if (is_section_symbol_flagged()) {
        Output_section* os = output_section_of(object, symbol_code_);
        if (os == nullptr) report_internal_error(__FILE__, __LINE__, "set_needs_dynsym_index");
        os->set_needs_dynsym_index();
      } else {
        object->local_symbol(symbol_code_).set_needs_output_dynsym_entry();
      }
    }
  }
}

template <bool dynamic, int size, bool big>
typename Output_reloc<elf::SHT_REL, dynamic, size, big>::Address
Output_reloc<elf::SHT_REL, dynamic, size, big>::get_address() const {
  uint64_t address;
  if (place_shndx_ == reloc_code::invalid) {
    address = place_ == nullptr ? 0 : static_cast<Output_data*>(place_)->address();
    return static_cast<Address>(address + place_offset_);
  }
  auto* object = static_cast<Relobj*>(place_);
  Output_section* os = output_section_of(object, place_shndx_);
  if (os == nullptr) report_internal_error(__FILE__, __LINE__, "get_address");
  uint64_t off = object->output_section_offset(place_shndx_);
  if (off != invalid_address) return static_cast<Address>(os->address() + off + place_offset_);
  sized_relobj<size, big>(object, __LINE__, "get_address");
  address = os->output_address(object, place_shndx_, place_offset_);
  if (address == invalid_address) report_internal_error(__FILE__, __LINE__, "get_address");
  return static_cast<Address>(address);
}

template <bool dynamic, int size, bool big>
typename Output_reloc<elf::SHT_REL, dynamic, size, big>::Address
Output_reloc<elf::SHT_REL, dynamic, size, big>::local_section_offset(Address addend) const {
  if (symbol_code_ == 0 || symbol_code_ >= reloc_code::invalid || !is_section_symbol_flagged())
    report_internal_error(__FILE__, __LINE__, "local_section_offset");
  auto* object = static_cast<Relobj*>(target_ref_);
  Output_section* os = output_section_of(object, symbol_code_);
  if (os == nullptr) report_internal_error(__FILE__, __LINE__, "local_section_offset");
  uint64_t off = object->output_section_offset(symbol_code_);
  if (off != invalid_address) return static_cast<Address>(off + addend);
  sized_relobj<size, big>(object, __LINE__, "local_section_offset");
  uint64_t address = os->output_address(object, symbol_code_, addend);
  if (address == invalid_address) report_internal_error(__FILE__, __LINE__, "local_section_offset");
  return static_cast<Address>(address - os->address());
}

template <bool dynamic, int size, bool big>
unsigned Output_reloc<elf::SHT_REL, dynamic, size, big>::get_symbol_index() const {
  if (is_symbolless()) return 0;
  unsigned index;
  switch (symbol_code_) {
    case 0: return 0;
    case reloc_code::invalid: report_internal_error(__FILE__, __LINE__, "get_symbol_index");
    case reloc_code::target_specific:
      index = parameters->target().reloc_symbol_index(target_ref_, type());
      break;
    case reloc_code::section_symbol: {
      auto* os = static_cast<Output_section*>(target_ref_);
      index = dynamic ? os->dynsym_index() : os->symtab_index();
      if (index == 0) report_internal_error(__FILE__, __LINE__, "get_symbol_index");
      break;
    }
    case reloc_code::global_symbol: {
      auto* gsym = static_cast<Global_symbol*>(target_ref_);
      if (gsym == nullptr) return 0;
      index = dynamic ? gsym->dynsym_index() : gsym->symtab_index();
      break;
    }
    default: {
      auto* object = sized_relobj<size, big>(static_cast<Relobj*>(target_ref_), __LINE__,
                                             "get_symbol_index");
      if (is_section_symbol_flagged()) {
        Output_section* os = output_section_of(object, symbol_code_);
        if (os == nullptr) report_internal_error(__FILE__, __LINE__, "get_symbol_index");
        index = dynamic ? os->dynsym_index() : os->symtab_index();
        if (index == 0) report_internal_error(__FILE__, __LINE__, "get_symbol_index");
      } else {
        const Local_symbol_value<size>& lv = object->local_symbol(symbol_code_);
        index = dynamic ? lv.dynsym_index() : lv.symtab_index();
        if (index == 0) report_internal_error(__FILE__, __LINE__, "get_symbol_index");
      }
      break;
    }
  }
  if (index == 0xffffffffu) report_internal_error(__FILE__, __LINE__, "get_symbol_index");
  return index;
}

template <bool dynamic, int size, bool big>
typename Output_reloc<elf::SHT_REL, dynamic, size, big>::Address
Output_reloc<elf::SHT_REL, dynamic, size, big>::symbol_value(Address addend) const {
  const Target& target = parameters->target();
  switch (symbol_code_) {
    case reloc_code::global_symbol: {
      auto* gsym = static_cast<Global_symbol*>(target_ref_);
      if (use_plt_offset() && gsym->has_plt_offset())
        return static_cast<Address>(target.plt_address_for_global(gsym));
      return static_cast<Address>(symbol_output_value(gsym) + addend);
    }
    case reloc_code::section_symbol:
      if (use_plt_offset()) report_internal_error(__FILE__, __LINE__, "symbol_value");
      return static_cast<Address>(static_cast<Output_section*>(target_ref_)->address() + addend);
    case 0:
    case reloc_code::target_specific:
    case reloc_code::invalid: report_internal_error(__FILE__, __LINE__, "symbol_value");
    default: break;
  }
  if (is_section_symbol_flagged()) report_internal_error(__FILE__, __LINE__, "symbol_value");
  auto* object =
      sized_relobj<size, big>(static_cast<Relobj*>(target_ref_), __LINE__, "symbol_value");
  if (use_plt_offset()) return static_cast<Address>(target.plt_address_for_local(object, symbol_code_));
  return object->local_symbol(symbol_code_).output_value(object, addend);
}

template <bool dynamic, int size, bool big>
void Output_reloc<elf::SHT_REL, dynamic, size, big>::store_rel(unsigned char* p) const {
  using E = elf::Endian<big>;
  uint64_t index = get_symbol_index();
  if constexpr (size == 32) {
    E::w32(p, get_address());
    E::w32(p + 4, static_cast<uint32_t>((index << 8) + (type() & 0xff)));
  } else {
    E::w64(p, get_address());
    E::w64(p + 8, (index << 32) + type());
  }
}

template <bool dynamic, int size, bool big>
int Output_reloc<elf::SHT_REL, dynamic, size, big>::compare_order(const Output_reloc& r2) const {
  if (is_relative() != r2.is_relative()) return is_relative() ? -1 : 1;
  if (!is_relative()) {
    unsigned i1 = get_symbol_index(), i2 = r2.get_symbol_index();
    if (i1 != i2) return i1 < i2 ? -1 : 1;
  }
  Address a1 = get_address(), a2 = r2.get_address();
  if (a1 != a2) return a1 < a2 ? -1 : 1;
  if (type() != r2.type()) return type() < r2.type() ? -1 : 1;
  return 0;
}

template <bool dynamic, int size, bool big>
typename Output_reloc<elf::SHT_RELA, dynamic, size, big>::Address
Output_reloc<elf::SHT_RELA, dynamic, size, big>::output_addend() const {
  if (rel_.is_target_specific())
    return static_cast<Address>(
        parameters->target().reloc_addend(rel_.target_arg(), rel_.type(), uint64_t{addend_}));
  if (rel_.is_symbolless()) return rel_.symbol_value(addend_);
  if (rel_.is_local_section_symbol()) return rel_.local_section_offset(addend_);
  return addend_;
}

template <bool dynamic, int size, bool big>
void Output_reloc<elf::SHT_RELA, dynamic, size, big>::store_rela(unsigned char* p) const {
  rel_.store_rel(p);
  if constexpr (size == 32)
    elf::Endian<big>::w32(p + 8, output_addend());
  else
    elf::Endian<big>::w64(p + 16, output_addend());
}

// ---------------------------------------------------------------- sections

template <int sh_type, bool dynamic, int size, bool big>
void Output_data_reloc_base<sh_type, dynamic, size, big>::append_reloc(Output_data* od,
                                                                       const Record& r) {
  records_.push_back(r);
  if (is_data_size_valid())
    report_internal_error(__FILE__, __LINE__, "set_current_data_size_for_child");
  set_current_data_size(uint64_t{records_.size()} * rec_size);
  if (dynamic && od != nullptr) od->set_has_dynamic_relocations();
  if (r.is_relative()) count_relative();
  if (r.place_shndx() != reloc_code::invalid && r.input_object() != nullptr)
    r.input_object()->add_dynamic_reloc(static_cast<unsigned>(records_.size() - 1));
}

template <int sh_type, bool dynamic, int size, bool big>
void Output_data_reloc_base<sh_type, dynamic, size, big>::do_adjust_output_section(
    Output_section* os) {
  os->record_entsize(rec_size);
  if (!dynamic)
    os->set_should_link_to_symtab();
  else if (!parameters->doing_static_link())
    os->set_should_link_to_dynsym();
}

template <int sh_type, bool dynamic, int size, bool big>
void Output_data_reloc_base<sh_type, dynamic, size, big>::do_write(Output_image_file* of) {
  if (!is_offset_valid()) report_internal_error(__FILE__, __LINE__, "offset");
  if (!is_data_size_valid()) report_internal_error(__FILE__, __LINE__, "data_size");
  uint64_t length = data_size();
  if (uint64_t{records_.size()} * rec_size != length)
    report_internal_error(__FILE__, __LINE__, "do_write_generic");
  if (length == 0) return;
  unsigned char* p = of->get_output_view(offset(), length);
  if (sorted_output()) {
    if (!dynamic) report_internal_error(__FILE__, __LINE__, "do_write_generic");
    std::sort(records_.begin(), records_.end(),
              [](const Record& a, const Record& b) { return a.sorts_before(b); });
  }
  for (const Record& r : records_) {
    if constexpr (sh_type == elf::SHT_REL)
      r.store_rel(p);
    else
      r.store_rela(p);
    p += rec_size;
  }
  std::vector<Record>().swap(records_);
}

// ---------------------------------------------------------------- generic adders

namespace {

// An address or addend of a 64-bit generic call in the section's width.
template <int size>
std::conditional_t<size == 32, uint32_t, uint64_t> convert_types(uint64_t v) {
  if constexpr (size == 32) {
    // A negative value arrives sign-extended.
    if ((v >> 32) != 0 && (v >> 31) != 0x1ffffffffULL)
      report_internal_error(__FILE__, __LINE__, "convert_types");
    return static_cast<uint32_t>(v);
  } else {
    return v;
  }
}

void require_zero_addend(uint64_t addend, const char* function) {
  if (addend != 0) report_internal_error(__FILE__, __LINE__, function);
}

// A generic adder's record: in a REL section the addend must be 0 and is
// left out, in a RELA section it follows the address.
template <int sh_type, typename Record, typename... Before, typename... After>
Record generic_record(const char* function, uint64_t addend, std::tuple<Before...> before,
                      std::tuple<After...> after) {
  using Address = typename Record::Address;
  if constexpr (sh_type == elf::SHT_REL) {
    require_zero_addend(addend, function);
    return std::make_from_tuple<Record>(std::tuple_cat(before, after));
  } else {
    return std::make_from_tuple<Record>(std::tuple_cat(
        before, std::make_tuple(convert_types<sizeof(Address) * 8>(addend)), after));
  }
}

}  // namespace

template <int sh_type, bool dynamic, int size, bool big>
void Output_data_reloc_base<sh_type, dynamic, size, big>::add_global_generic(
    Global_symbol* g, unsigned type, Output_data* od, uint64_t address, uint64_t addend) {
  append_reloc(od, generic_record<sh_type, Record>(
                       "add_global_generic", addend,
                       std::make_tuple(g, type, od, convert_types<size>(address)),
                       std::make_tuple(false, false, false)));
}

template <int sh_type, bool dynamic, int size, bool big>
void Output_data_reloc_base<sh_type, dynamic, size, big>::add_global_generic(
    Global_symbol* g, unsigned type, Output_data* od, Relobj* o, unsigned shndx,
    uint64_t address, uint64_t addend) {
  append_reloc(od, generic_record<sh_type, Record>(
                       "add_global_generic", addend,
                       std::make_tuple(g, type, o, shndx, convert_types<size>(address)),
                       std::make_tuple(false, false, false)));
}

template <int sh_type, bool dynamic, int size, bool big>
void Output_data_reloc_base<sh_type, dynamic, size, big>::add_local_generic(
    Relobj* o, unsigned index, unsigned type, Output_data* od, uint64_t address,
    uint64_t addend) {
  append_reloc(od, generic_record<sh_type, Record>(
                       "add_local_generic", addend,
                       std::make_tuple(o, index, type, od, convert_types<size>(address)),
                       std::make_tuple(false, false, false, false)));
}

template <int sh_type, bool dynamic, int size, bool big>
void Output_data_reloc_base<sh_type, dynamic, size, big>::add_local_generic(
    Relobj* o, unsigned index, unsigned type, Output_data* od, unsigned shndx, uint64_t address,
    uint64_t addend) {
  append_reloc(od, generic_record<sh_type, Record>(
                       "add_local_generic", addend,
                       std::make_tuple(o, index, type, shndx, convert_types<size>(address)),
                       std::make_tuple(false, false, false, false)));
}

template <int sh_type, bool dynamic, int size, bool big>
void Output_data_reloc_base<sh_type, dynamic, size, big>::add_output_section_generic(
    Output_section* os, unsigned type, Output_data* od, uint64_t address, uint64_t addend) {
  append_reloc(od, generic_record<sh_type, Record>(
                       "add_output_section_generic", addend,
                       std::make_tuple(os, type, od, convert_types<size>(address)),
                       std::make_tuple(false)));
}

template <int sh_type, bool dynamic, int size, bool big>
void Output_data_reloc_base<sh_type, dynamic, size, big>::add_output_section_generic(
    Output_section* os, unsigned type, Output_data* od, Relobj* o, unsigned shndx,
    uint64_t address, uint64_t addend) {
  append_reloc(od, generic_record<sh_type, Record>(
                       "add_output_section_generic", addend,
                       std::make_tuple(os, type, o, shndx, convert_types<size>(address)),
                       std::make_tuple(false)));
}

#define VANTOR_OUTPUT_RELOC(type, dynamic, size, big) \
  template class Output_reloc<type, dynamic, size, big>; \
  template class Output_data_reloc_base<type, dynamic, size, big>; \
  template class Output_data_reloc<type, dynamic, size, big>;
#define VANTOR_OUTPUT_RELOC_SIZES(type, dynamic) \
  VANTOR_OUTPUT_RELOC(type, dynamic, 32, false) \
  VANTOR_OUTPUT_RELOC(type, dynamic, 32, true) \
  VANTOR_OUTPUT_RELOC(type, dynamic, 64, false) \
  VANTOR_OUTPUT_RELOC(type, dynamic, 64, true)
VANTOR_OUTPUT_RELOC_SIZES(elf::SHT_REL, false)
VANTOR_OUTPUT_RELOC_SIZES(elf::SHT_REL, true)
VANTOR_OUTPUT_RELOC_SIZES(elf::SHT_RELA, false)
VANTOR_OUTPUT_RELOC_SIZES(elf::SHT_RELA, true)
#undef VANTOR_OUTPUT_RELOC_SIZES
#undef VANTOR_OUTPUT_RELOC

}  // namespace vantor
