// The MIPS back end: descriptions, selectors, header flags, _gp, the ABI
// records and sections, TLS entries and the dynamic symbols.
#include "mips.h"
#include "mips_plt.h"
#include "nacl.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "attributes.h"
#include "diagnostics.h"
#include "got.h"
#include "elf/reloc_names.h"
#include "gc.h"
#include "layout.h"
#include "object.h"
#include "options.h"
#include "output_reloc.h"
#include "output.h"
#include "parameters.h"
#include "reloc.h"
#include "symbols.h"
#include "target_reloc.h"
#include "target_select.h"

namespace vantor {

namespace {

template <int size, bool big, bool nacl>
constexpr Target_description make_mips_description() {
  return Target_description{
      .address_size = size,
      .big_endian = big,
      .elf_machine = elf::EM_MIPS,
      // The symbols carry what the scan learns of them (Mips_global_symbol).
      .makes_own_symbols = true,
      .resolves_symbols = false,
      .fills_code_gaps = false,
      .stack_executable_by_default = true,
      .icf_inlines_merge_sections = false,
      .wrap_prefix_char = 0,
      .default_interpreter = size == 32 || nacl ? "/lib/ld.so.1" : "/lib64/ld.so.1",
      .default_text_address = nacl ? 0x20000u : 0x400000u,
      .default_max_page_size = 0x10000,
      .default_common_page_size = nacl ? 0x10000u : 0x1000u,
      .separate_code_segment = nacl,
      .default_rodata_gap = nacl ? 0x10000000u : 0u,
      .small_common_index = elf::SHN_UNDEF,
      .large_common_index = elf::SHN_UNDEF,
      .small_common_flags = 0,
      .large_common_flags = 0,
      .attributes_section_name = nullptr,
      .attributes_vendor_name = nullptr,
      .default_entry_symbol = nacl ? "_start" : "__start",
      .hash_word_bits = 32,
  };
}

template <int size, bool big, bool nacl>
constexpr Target_description mips_record = make_mips_description<size, big, nacl>();


}  // namespace
namespace {
}  // namespace

template <int size, bool big>
const Target_description& Target_mips<size, big>::mips_description() {
  return mips_record<size, big, false>;
}

template <int size, bool big>
Target_mips<size, big>::Target_mips(const Target_description* description)
    : Base(description) {}

template <int size, bool big>
Target_mips_nacl<size, big>::Target_mips_nacl()
    : Target_mips<size, big>(&mips_record<size, big, true>) {}

template <int size, bool big>
typename Target_mips<size, big>::Address Target_mips<size, big>::gp_value() const {
  if (gp_symbol_ == nullptr) return 0;
  return static_cast<Address>(symbol_output_value(gp_symbol_));
}

// ---------------------------------------------------------------- inputs

namespace {

struct Mips_machine {
  uint32_t number;
  const char* name;
};

// The machine an e_flags word names: its machine variant, else its
// architecture level.
Mips_machine mips_machine_of_flags(uint32_t flags) {
  static const struct {
    uint32_t variant;
    Mips_machine machine;
  } variants[] = {
      {0x00810000, {3900, "mips:3900"}},        {0x00820000, {4010, "mips:4010"}},
      {0x00830000, {4100, "mips:4100"}},        {0x00850000, {4650, "mips:4650"}},
      {0x00870000, {4120, "mips:4120"}},        {0x00880000, {4111, "mips:4111"}},
      {0x008a0000, {12310201, "mips:sb1"}},     {0x008b0000, {6501, "mips:octeon"}},
      {0x008c0000, {887682, "mips:xlr"}},       {0x008d0000, {6502, "mips:octeon2"}},
      {0x008e0000, {6503, "mips:octeon3"}},     {0x00910000, {5400, "mips:5400"}},
      {0x00920000, {5900, "mips:5900"}},        {0x00980000, {5500, "mips:5500"}},
      {0x00990000, {9000, "mips:9000"}},        {0x00a00000, {3001, "mips:loongson_2e"}},
      {0x00a10000, {3002, "mips:loongson_2f"}}, {0x00a20000, {3003, "mips:loongson_3a"}},
  };
  static const Mips_machine archs[] = {
      {3000, "mips:3000"}, {6000, "mips:6000"},     {4000, "mips:4000"},
      {8000, "mips:8000"}, {5, "mips:mips5"},       {32, "mips:isa32"},
      {64, "mips:isa64"},  {33, "mips:isa32r2"},    {65, "mips:isa64r2"},
      {37, "mips:isa32r6"}, {69, "mips:isa64r6"},
  };
  for (const auto& v : variants)
    if ((flags & 0x00ff0000) == v.variant) return v.machine;
  unsigned arch = flags >> 28;
  return arch < std::size(archs) ? archs[arch] : archs[0];
}

uint32_t machine_from_eflags(uint32_t flags) { return mips_machine_of_flags(flags).number; }
const char* isa_name(uint32_t flags) {
  return mips_machine_of_flags(flags).name;
}

// Whether code for the ancestor runs on the descendant: the descendant's
// lineage (extension before base, each chain followed through later rows
// only) reaches the ancestor.
bool machine_descends_from(uint32_t ancestor, uint32_t descendant) {
  static const uint32_t machine_lineage[][2] = {
      {6503, 6502}, {6502, 6601},   {6601, 6501},   {6501, 65},     {3003, 65},   {65, 64},
      {12310201, 64}, {887682, 64}, {64, 5},        {12000, 10000}, {14000, 10000},
      {16000, 10000}, {5500, 5400}, {5400, 5000},   {5, 8000},      {10000, 8000},
      {5000, 8000},   {7000, 8000}, {9000, 8000},   {4120, 4100},   {4111, 4100},
      {3001, 4000},   {3002, 4000}, {8000, 4000},   {4650, 4000},   {4600, 4000},
      {4400, 4000},   {4300, 4000}, {4100, 4000},   {4010, 4000},   {5900, 4000},
      {33, 32},       {4000, 6000}, {32, 6000},     {6000, 3000},   {3900, 3000},
  };
  if (descendant == ancestor) return true;
  if (ancestor == 32 && machine_descends_from(64, descendant)) return true;
  if (ancestor == 33 && machine_descends_from(65, descendant)) return true;
  for (const auto& row : machine_lineage)
    if (row[0] == descendant) {
      descendant = row[1];
      if (descendant == ancestor) return true;
    }
  return false;
}

bool is_32bit_code(uint32_t flags);

}  // namespace


template <int size, bool big>
Object* Target_mips<size, big>::do_make_elf_object(const std::string& name, Input_file* input,
                                                   int64_t offset, const elf::Ehdr& ehdr) {
  Object* object = Target::do_make_elf_object(name, input, offset, ehdr);
  if (object != nullptr && ehdr.e_type == elf::ET_REL) {
    // The flags are merged in input order when the sections are final.
    Lock_guard guard(flags_lock_);
    elf_flags_[object] = ehdr.e_flags;
    if ((ehdr.e_flags & elf::EF_MIPS_MICROMIPS) != 0) micromips_objects_.insert(object);
  }
  return object;
}

namespace {

// The name of an e_flags ABI field; for the output's, a zero field names
// the ABI the other bits imply.
const char* mips_abi_name(uint32_t flags, bool output, bool is64) {
  switch (flags & elf::EF_MIPS_ABI) {
    case elf::EF_MIPS_ABI_O32: return "O32";
    case 0x2000: return "O64";
    case 0x3000: return "EABI32";
    case elf::EF_MIPS_ABI_EABI64: return "EABI64";
    case 0:
      if (!output) return "unknown abi";
      if ((flags & elf::EF_MIPS_ABI2) != 0) return "N32";
      return is64 ? "64" : "none";
    default: return "unknown abi";
  }
}

constexpr uint32_t ef_mips_fp64 = 0x200;
constexpr uint32_t ef_mips_mdmx = 0x08000000;

bool mips_isa_of_flags(uint32_t flags, unsigned* level, unsigned* revision);

// The ISA extension codes of .MIPS.abiflags and their machines: codes 1
// to 18 name a machine both ways; 19 is only given, and read back as none.
constexpr uint32_t isa_ext_machines[] = {887682, 6502, 6601, 3003, 6501,  5900,
                                         4650,   4010, 4100, 3900, 10000, 12310201,
                                         4111,   4120, 5400, 5500, 3001,  3002};
uint32_t mips_machine_of_isa_ext(uint32_t ext) {
  return ext >= 1 && ext <= std::size(isa_ext_machines) ? isa_ext_machines[ext - 1] : 3000;
}
uint32_t mips_isa_ext_from_machine(uint32_t machine) {
  if (machine == 6503) return 19;
  for (uint32_t i = 0; i < std::size(isa_ext_machines); ++i)
    if (isa_ext_machines[i] == machine) return i + 1;
  return 0;
}

// Raises an ABI flags record (24 bytes, target order) to the ISA level,
// revision and extension that e_flags name: the level and revision only
// upwards, the extension when the flags' machine descends from the
// record's.
template <bool big>
void update_abiflags_from_eflags(const char* name, uint32_t flags, unsigned char* record) {
  using E = elf::Endian<big>;
  unsigned level = 0, revision = 0;
  if (!mips_isa_of_flags(flags, &level, &revision))
    link_error(_("%s: Unknown architecture %s"), name, isa_name(flags));
  else if (((unsigned{record[2]} << 3) | (record[3] & 7)) < level * 8 + revision) {
    record[2] = static_cast<unsigned char>(level);
    record[3] = static_cast<unsigned char>(revision);
  }
  const uint32_t current = mips_machine_of_isa_ext(E::r32(record + 8));
  const uint32_t flagged = machine_from_eflags(flags);
  if (machine_descends_from(current, flagged))
    E::w32(record + 8, mips_isa_ext_from_machine(flagged));
}

}  // namespace

// One input's e_flags joins the output's: the first sets them, a later one
// must agree with them outside the bits that merge, each disagreement its
// own message.  The link goes on after every message.
template <int size, bool big>
void Target_mips<size, big>::merge_object_flags(const std::string& name, uint32_t flags) {
  const char* n = name.c_str();
  if (!this->are_processor_specific_flags_set()) {
    this->set_processor_specific_flags(flags);
    output_machine_ = machine_from_eflags(flags);
    return;
  }
  const uint32_t old = this->processor_specific_flags();
  uint32_t in = flags, out = old;
  uint32_t merged = old | (flags & elf::EF_MIPS_NOREORDER);
  if (((in ^ out) & ~uint32_t{0x19}) == 0) {
    this->set_processor_specific_flags(merged);
    return;
  }
  const uint32_t pic_bits = elf::EF_MIPS_PIC | elf::EF_MIPS_CPIC;
  if (((in & pic_bits) != 0) != ((out & pic_bits) != 0))
    link_warning(_("%s: linking abicalls files with non-abicalls files"), n);
  if ((in & pic_bits) != 0) merged |= elf::EF_MIPS_CPIC;
  if ((in & elf::EF_MIPS_PIC) == 0) merged &= ~uint32_t{elf::EF_MIPS_PIC};
  // The output's machine is the one every input's machine leads to.
  if (is_32bit_code(out & ~0x1fu) != is_32bit_code(in & ~0x1fu)) {
    link_error(_("%s: linking 32-bit code with 64-bit code"), n);
  } else {
    const uint32_t machine = machine_from_eflags(in);
    if (machine_descends_from(machine, output_machine_)) {
      // The output's machine already covers this one.
    } else if (machine_descends_from(output_machine_, machine)) {
      output_machine_ = machine;
      merged = (merged & 0x0f00ffffu) | (in & 0xf0ff0100u);
      if (abiflags_merged_) update_abiflags_from_eflags<big>(n, merged, merged_abiflags_.data());
      if ((out & elf::EF_MIPS_ABI) == 0 && is_32bit_code(out) &&
          !is_32bit_code(in & 0xffff0fe0u))
        merged = (merged & ~uint32_t{elf::EF_MIPS_ABI}) | (in & elf::EF_MIPS_ABI);
    } else {
      link_error(_("%s: linking %s module with previous %s modules"), n,
                 isa_name(in), isa_name(merged));
    }
  }
  if (((in ^ out) & elf::EF_MIPS_ABI) != 0) {
    if ((in & elf::EF_MIPS_ABI) != 0 && (out & elf::EF_MIPS_ABI) != 0)
      link_error(_("%s: ABI mismatch: linking %s module with previous %s modules"), n,
                 mips_abi_name(in, false, size == 64), mips_abi_name(merged, true, size == 64));
    in &= 0x0f000ee0u;
    out &= 0x0f000ee0u;
  } else {
    in &= 0x0f00fee0u;
    out &= 0x0f00fee0u;
  }
  if (((in ^ out) & elf::EF_MIPS_ARCH_ASE) != 0) {
    if ((in & elf::EF_MIPS_ARCH_ASE_M16) != 0 && (out & elf::EF_MIPS_MICROMIPS) != 0)
      link_error(_("%s: ASE mismatch: linking %s module with previous %s modules"), n, "MIPS16",
                 "microMIPS");
    else if ((in & elf::EF_MIPS_MICROMIPS) != 0 && (out & elf::EF_MIPS_ARCH_ASE_M16) != 0)
      link_error(_("%s: ASE mismatch: linking %s module with previous %s modules"), n,
                 "microMIPS", "MIPS16");
    merged |= in & elf::EF_MIPS_ARCH_ASE;
    in &= ~uint32_t{elf::EF_MIPS_ARCH_ASE};
    out &= ~uint32_t{elf::EF_MIPS_ARCH_ASE};
  }
  const uint32_t differ = (in ^ out) & 0xff00u;
  auto fp64_error = [&] {
    link_error(_("%s: linking %s module with previous %s modules"), n,
               (in & ef_mips_fp64) != 0 ? "-mfp64" : "-mfp32",
               (out & ef_mips_fp64) != 0 ? "-mfp64" : "-mfp32");
  };
  if ((differ & elf::EF_MIPS_NAN2008) != 0) {
    link_error(_("%s: linking %s module with previous %s modules"), n,
               (in & elf::EF_MIPS_NAN2008) != 0 ? "-mnan=2008" : "-mnan=legacy",
               (out & elf::EF_MIPS_NAN2008) != 0 ? "-mnan=2008" : "-mnan=legacy");
    uint32_t leave = elf::EF_MIPS_NAN2008;
    if ((differ & ef_mips_fp64) != 0) {
      fp64_error();
      leave |= ef_mips_fp64;
    }
    in &= ~leave;
    out &= ~leave;
  } else if ((differ & ef_mips_fp64) != 0) {
    fp64_error();
    in &= ~ef_mips_fp64;
    out &= ~ef_mips_fp64;
  }
  if (in != out)
    link_error(_("%s: uses different e_flags (0x%x) fields than previous modules (0x%x)"), n, in,
               out);
  this->set_processor_specific_flags(merged);
}

// ---------------------------------------------------------------- finalising

namespace {

// The output's one .MIPS.abiflags record, merged from the inputs'.
class Mips_output_section_abiflags : public Output_section_data {
 public:
  explicit Mips_output_section_abiflags(const std::array<unsigned char, 24>* record)
      : Output_section_data(24, 8, true), record_(record) {}

 protected:
  void do_write(Output_image_file* of) override {
    std::memcpy(of->get_output_view(offset(), data_size()), record_->data(), 24);
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _(".MIPS.abiflags"));
  }

 private:
  const std::array<unsigned char, 24>* record_;
};

// The output's .reginfo: the inputs' register masks and the value of _gp,
// six words in both sizes.
template <int size, bool big>
class Mips_output_section_reginfo : public Output_section_data {
 public:
  Mips_output_section_reginfo(const Target_mips<size, big>* target, const uint32_t* masks)
      : Output_section_data(24, 4, true), target_(target), masks_(masks) {}

 protected:
  void do_write(Output_image_file* of) override {
    using E = elf::Endian<big>;
    unsigned char* view = of->get_output_view(offset(), data_size());
    for (unsigned i = 0; i < 5; ++i) E::w32(view + 4 * i, masks_[i]);
    E::w32(view + 20, static_cast<uint32_t>(target_->gp_value()));
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _(".reginfo"));
  }

 private:
  const Target_mips<size, big>* target_;
  const uint32_t* masks_;
};

// The output's .MIPS.options: the inputs' records one after another, with
// _gp written into each register-information record that has room for it.
template <int size, bool big>
class Mips_output_section_options : public Output_section_data {
 public:
  Mips_output_section_options(const Target_mips<size, big>* target, std::string records)
      : Output_section_data(records.size(), 8, true), target_(target),
        records_(std::move(records)) {}

 protected:
  void do_write(Output_image_file* of) override {
    using E = elf::Endian<big>;
    const uint64_t length = data_size();
    unsigned char* view = of->get_output_view(offset(), length);
    std::memcpy(view, records_.data(), length);
    const unsigned gp_at = size == 32 ? 28 : 32;
    const uint64_t gp = target_->gp_value();
    for (uint64_t at = 0; length - at >= 8;) {
      unsigned record = view[at + 1];
      if (record < 8) {
        link_warning(_("Warning: bad `%s' option size %u smaller than its header in output "
                       "section"),
                     ".MIPS.options", record);
        break;
      }
      // Only a record that holds the whole field, inside the section.
      if (view[at] == 1 && record >= gp_at + size / 8 && record <= length - at) {
        if constexpr (size == 32)
          E::w32(view + at + gp_at, static_cast<uint32_t>(gp));
        else
          E::w64(view + at + gp_at, gp);
      }
      at += record;
    }
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _(".MIPS.options"));
  }

 private:
  const Target_mips<size, big>* target_;
  std::string records_;
};

// The ISA level and revision of an e_flags architecture; false for one
// outside the table.
bool mips_isa_of_flags(uint32_t flags, unsigned* level, unsigned* revision) {
  static const unsigned char table[][2] = {{1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0}, {32, 1},
                                           {64, 1}, {32, 2}, {64, 2}, {32, 6}, {64, 6}};
  unsigned arch = flags >> 28;
  if (arch >= std::size(table)) return false;
  *level = table[arch][0];
  *revision = table[arch][1];
  return true;
}

bool is_32bit_code(uint32_t flags) {
  unsigned abi = flags & elf::EF_MIPS_ABI;
  unsigned arch = flags & elf::EF_MIPS_ARCH;
  return (flags & 0x100) != 0 || abi == 0x1000 || abi == 0x3000 || arch == 0x00000000 ||
         arch == 0x10000000 || arch == 0x50000000 || arch == 0x70000000 || arch == 0x90000000;
}

const char* fp_abi_option_name(unsigned fp) {
  switch (fp) {
    case 1: return "-mdouble-float";
    case 2: return "-msingle-float";
    case 3: return "-msoft-float";
    case 4: return _("-mips32r2 -mfp64 (12 callee-saved)");
    case 5: return "-mfpxx";
    case 6: return "-mgp32 -mfp64";
    case 7: return "-mgp32 -mfp64 -mno-odd-spreg";
    default: return "unknown";
  }
}

// The floating-point ABI of two merged records; false when they cannot
// be merged (the earlier one stays).
bool mips_merge_fp_abi(unsigned earlier, unsigned later, unsigned* merged) {
  auto wide = [](unsigned v) { return v == 1 || v == 6 || v == 7; };
  *merged = earlier;
  if (earlier == later || later == 0) return true;
  if (earlier == 0 || (earlier == 5 && wide(later))) {
    *merged = later;
    return true;
  }
  if (later == 5) return wide(earlier);
  if ((earlier == 7 && later == 6) || (earlier == 6 && later == 7)) {
    *merged = 6;
    return true;
  }
  return false;
}

}  // namespace

// In input order, each input's e_flags join the output's, and its
// .MIPS.abiflags record (or, without one, the record its e_flags and
// attributes imply) the output's; .reginfo ORs the register masks.
template <int size, bool big>
void Target_mips<size, big>::read_abi_records(Object_type* object, Abi_records* records) {
  using E = elf::Endian<big>;
  const unsigned char* attributes = nullptr;
  uint64_t attributes_size = 0;
  for (unsigned i = 1; i < object->shnum(); ++i) {
    uint32_t type = object->do_section_type(i);
    if (type != elf::SHT_MIPS_ABIFLAGS && type != elf::SHT_MIPS_REGINFO &&
        type != elf::SHT_MIPS_OPTIONS && type != elf::SHT_ZOV_ATTRIBUTES)
      continue;
    uint64_t length = 0;
    const unsigned char* p = object->section_bytes(i, &length, false);
    if (p == nullptr) continue;
    if (type == elf::SHT_ZOV_ATTRIBUTES) {
      attributes = p;
      attributes_size = length;
      continue;
    }
    if (type == elf::SHT_MIPS_OPTIONS) {
      records->options.emplace_back(reinterpret_cast<const char*>(p), length);
      continue;
    }
    if (length < 24) continue;
    if (type == elf::SHT_MIPS_ABIFLAGS) {
      records->has_abiflags = true;
      std::memcpy(records->abiflags_input.data(), p, 24);
      continue;
    }
    records->has_reginfo_section = true;
    for (unsigned m = 0; m < 5; ++m) records->reginfo_masks[m] |= E::r32(p + 4 * m);
  }
  if (attributes != nullptr)
    records->attributes = std::make_unique<Attributes_section_data>(attributes, attributes_size);
}

template <int size, bool big>
void Target_mips<size, big>::add_abi_sections(Output_layout* layout,
                                              const Input_object_list* objects) {
  using E = elf::Endian<big>;
  bool abiflags_seen = false, reginfo_seen = false, options_seen = false;
  std::string options;
  for (Relobj* relobj : objects->relobjs()) {
    auto* object = static_cast<Object_type*>(relobj);
    const char* name = object->name().c_str();
    auto known = elf_flags_.find(relobj);
    const uint32_t flags = known == elf_flags_.end() ? 0 : known->second;
    // Read before the scan where that was done, else now.
    Abi_records read_now;
    auto facts = scan_facts_.find(relobj);
    Abi_records& records =
        facts != scan_facts_.end() && facts->second.has_abi ? facts->second.abi : read_now;
    if (&records == &read_now) read_abi_records(object, &read_now);
    for (const std::string& piece : records.options) {
      options_seen = true;
      options.resize((options.size() + 7) & ~size_t{7}, '\0');
      options.append(piece);
    }
    if (records.has_reginfo_section) {
      reginfo_seen = true;
      for (unsigned m = 0; m < 5; ++m) reginfo_masks_[m] |= records.reginfo_masks[m];
    }
    const unsigned char* own = records.has_abiflags ? records.abiflags_input.data() : nullptr;
    // The record the object's e_flags and attributes imply.
    std::array<unsigned char, 24> derived{};
    update_abiflags_from_eflags<big>(name, flags, derived.data());
    const bool is32 = is_32bit_code(flags);
    derived[4] = is32 ? 1 : 2;
    std::unique_ptr<Attributes_section_data> parsed = std::move(records.attributes);
    if (parsed != nullptr) {
      const Attribute_value* tag =
          parsed->vendor(Vendor_object_attributes::VENDOR_GENERIC).find_attribute(4);
      const unsigned fp = tag != nullptr ? tag->int_value() : 0;
      derived[7] = static_cast<unsigned char>(fp);
      derived[5] = fp == 5 || fp == 2 || (fp == 1 && is32) ? 1
                   : fp == 1 || fp == 6 || fp == 7        ? 2
                                                          : 0;
      if (fp != 0 && fp != 3 && fp != 7 && derived[2] >= 32 && E::r32(derived.data() + 8) != 4)
        E::w32(derived.data() + 16, E::r32(derived.data() + 16) | 1);  // odd single registers
    }
    uint32_t ases = 0;
    if ((flags & ef_mips_mdmx) != 0) ases |= 0x10;
    if ((flags & elf::EF_MIPS_ARCH_ASE_M16) != 0) ases |= 0x400;
    if ((flags & elf::EF_MIPS_MICROMIPS) != 0) ases |= 0x800;
    E::w32(derived.data() + 12, ases);
    std::array<unsigned char, 24> record = derived;
    if (own != nullptr) {
      abiflags_seen = true;
      std::memcpy(record.data(), own, 24);
      auto rank = [](const unsigned char* r) {
        unsigned rev = r[3] == 3 || r[3] == 5 ? 2 : r[3];
        return unsigned{r[2]} * 8 + rev;
      };
      if (rank(record.data()) < unsigned{derived[2]} * 8 + derived[3])
        link_warning(_("%s: Inconsistent ISA between e_flags and .MIPS.abiflags"), name);
      if (derived[7] != 0 && derived[7] != record[7])
        link_warning(_("%s: Inconsistent FP ABI between .zov.attributes and .MIPS.abiflags"),
                     name);
      if ((ases & ~E::r32(record.data() + 12)) != 0)
        link_warning(_("%s: Inconsistent ASEs between e_flags and .MIPS.abiflags"), name);
      if (!machine_descends_from(mips_machine_of_isa_ext(E::r32(derived.data() + 8)),
                                mips_machine_of_isa_ext(E::r32(record.data() + 8))))
        link_warning(_("%s: Inconsistent ISA extensions between e_flags and .MIPS.abiflags"),
                     name);
      if (uint32_t flags2 = E::r32(record.data() + 20); flags2 != 0)
        link_warning(_("%s: Unexpected flag in the flags2 field of .MIPS.abiflags (0x%x)"), name,
                     flags2);
    }
    merge_object_flags(object->name(), flags);
    if (!abiflags_merged_) {
      merged_abiflags_ = record;
      abiflags_merged_ = true;
    } else {
      unsigned fp = merged_abiflags_[7];
      if (!mips_merge_fp_abi(merged_abiflags_[7], record[7], &fp))
        link_warning(_("%s: FP ABI %s is incompatible with %s"), name,
                     fp_abi_option_name(record[7]), fp_abi_option_name(merged_abiflags_[7]));
      merged_abiflags_[7] = static_cast<unsigned char>(fp);
      for (unsigned at = 2; at <= 6; ++at)
        merged_abiflags_[at] = std::max(merged_abiflags_[at], record[at]);
      for (unsigned at : {12u, 16u})
        E::w32(merged_abiflags_.data() + at,
               E::r32(merged_abiflags_.data() + at) | E::r32(record.data() + at));
    }
    // The first attributes are the output's; a later object's FP ABI is
    // the merged record's, and its compatibility tags are checked.
    if (parsed == nullptr) continue;
    if (merged_attributes_ == nullptr) {
      merged_attributes_ = std::move(parsed);
      continue;
    }
    Attribute_value* fp =
        merged_attributes_->vendor(Vendor_object_attributes::VENDOR_GENERIC).new_attribute(4);
    fp->set_type(Attribute_value::ATTR_TYPE_FLAG_INT_VAL);
    fp->set_int_value(merged_abiflags_[7]);
    merged_attributes_->check_compatibility_tag(name, parsed.get());
  }
  if (merged_attributes_ != nullptr)
    layout->place_output_section_data(
        ".zov.attributes", elf::SHT_ZOV_ATTRIBUTES, 0,
        layout->add_owned_data(new Output_attributes_section_data(*merged_attributes_)),
        SO_UNSET, false);
  // A relocatable output has the merged records without their program
  // headers, and keeps the inputs' .MIPS.options as they are.
  const bool relocatable = parameters->options().relocatable();
  auto place = [layout, relocatable](const char* name, uint32_t type, Output_section_data* data,
                                     uint32_t segment) {
    layout->add_owned_data(data);
    Output_section* os =
        layout->place_output_section_data(name, type, elf::SHF_ALLOC, data, SO_RODATA, false);
    if (os != nullptr && !relocatable)
      layout->make_script_segment(segment, elf::PF_R)->add_output_section_to_nonload(os);
  };
  if (abiflags_seen)
    place(".MIPS.abiflags", elf::SHT_MIPS_ABIFLAGS,
          new Mips_output_section_abiflags(&merged_abiflags_), elf::PT_MIPS_ABIFLAGS);
  if (options_seen && !relocatable) {
    auto* data = new Mips_output_section_options<size, big>(this, std::move(options));
    layout->add_owned_data(data);
    layout->place_output_section_data(".MIPS.options", elf::SHT_MIPS_OPTIONS,
                                      elf::SHF_ALLOC | elf::SHF_MIPS_NOSTRIP, data, SO_RODATA,
                                      false);
  }
  if (reginfo_seen && !parameters->options().gc_sections())
    place(".reginfo", elf::SHT_MIPS_REGINFO,
          new Mips_output_section_reginfo<size, big>(this, reginfo_masks_), elf::PT_MIPS_REGINFO);
}

template <int size, bool big>
bool Target_mips<size, big>::do_keeps_input_section_type(uint32_t type) const {
  if (type == elf::SHT_MIPS_OPTIONS) return parameters->options().relocatable();
  return type != elf::SHT_MIPS_ABIFLAGS && type != elf::SHT_MIPS_REGINFO;
}

template <int size, bool big>
void Target_mips<size, big>::do_adjust_elf_header(unsigned char* header, int length) const {
  Target::do_adjust_elf_header(header, length);
  if (length != (size == 32 ? 52 : 64)) vantor_fail("do_adjust_elf_header");
  using E = elf::Endian<big>;
  // The ABI version: 1 for a non-PIC executable that may take copies of
  // shared data, 3 for the 64-bit floating-point ABIs.
  const uint32_t flags = E::r32(header + (size == 32 ? 36 : 48));
  unsigned abi_version = 0;
  if (E::r16(header + 16) == elf::ET_EXEC && parameters->options().copyreloc() &&
      (flags & (elf::EF_MIPS_CPIC | elf::EF_MIPS_PIC)) == elf::EF_MIPS_CPIC)
    abi_version = 1;
  if (abiflags_merged_ && (merged_abiflags_[7] == 6 || merged_abiflags_[7] == 7)) abi_version = 3;
  header[elf::EI_ABIVERSION] = static_cast<unsigned char>(abi_version);
  if (!entry_is_compressed_) return;
  if constexpr (size == 32)
    E::w32(header + 24, E::r32(header + 24) | 1);
  else
    E::w64(header + 24, E::r64(header + 24) | 1);
}

template <int size, bool big>
void Target_mips<size, big>::do_finalize_sections(Output_layout* layout,
                                                  const Input_object_list* input_objects,
                                                  Global_symbol_table* symtab) {
  if (gp_symbol_ != nullptr) vantor_fail("do_finalize_sections");
  // A relocatable output merges the flags and records too, and leaves the
  // rest (_gp first) to the final link.
  if (parameters->options().relocatable()) {
    add_abi_sections(layout, input_objects);
    mark_pic_code_symbols(symtab);
    return;
  }
  // The entry symbol (the one -e names, else the default) in MIPS16 or
  // microMIPS code makes the header's entry address odd.
  if (const char* entry = parameters->entry_symbol()) {
    Global_symbol* e = symtab->find_symbol(entry, nullptr);
    if (e != nullptr && e->is_defined()) {
      unsigned other = e->nonvis() << 2;
      entry_is_compressed_ = (other & 0xf0) == 0xf0 || (other & 0xc0) == 0x80;
    }
  }
  layout_ = layout;
  discard_mips16_stub_sections(input_objects, symtab);
  add_abi_sections(layout, input_objects);
  if (plt_ != nullptr) {
    const uint32_t flags = this->processor_specific_flags();
    // A function with a MIPS16 call stub is reached through the stub, in
    // standard code: its entry is the standard one alone.
    plt_->assign_plt_positions(flags, [this](const Global_symbol* g) {
      const Mips16_stub_slots* slots = mips16_slots(g);
      return slots != nullptr &&
             (slots->call_stub_section != nullptr || slots->call_fp_stub_section != nullptr);
    });
    // Marked microMIPS when its header is.
    symtab->define_in_output_data("_PROCEDURE_LINKAGE_TABLE_", nullptr, DEFINED_PREDEFINED, plt_,
                                  0, 0, elf::STT_FUNC, elf::STB_LOCAL, elf::STV_DEFAULT,
                                  plt_->is_plt_header_compressed() ? elf::STO_MICROMIPS >> 2 : 0,
                                  false, false);
  }
  const bool dynamic = !parameters->doing_static_link();
  // The dynamic loader finds its words at the head of the GOT.
  if (dynamic) got_section(symtab, layout);
  if (got_ != nullptr && !global_mips16_stubs_.empty())
    got_->set_fn_stub_address([this](const Global_symbol* g) -> uint64_t {
      const Mips16_stub_slots* slots = mips16_slots(g);
      return slots != nullptr && slots->fn_stub_section != nullptr
                 ? stub_output_address(slots->fn_stub_section)
                 : 0;
    });
  if (got_ != nullptr) {
    auto local = [this](const Global_symbol* g) { return mips_resolves_locally(g); };
    const unsigned count = got_->merge_gots();
    got_->add_local_area_entries(got_->partition_at(0), local);
    got_->add_global_area_entries(local);
    add_tls_entries(layout, 0);
    for (unsigned i = 1; i < count; ++i) add_secondary_got_entries(layout, i);
    got_->build_global_tables();
    for (Global_symbol* g : got_->master_part().global_symbols)
      if (dynamic && got_->in_global_area(g)) g->set_needs_dynamic_entry();
    // Functions only called through the GOT are bound on their first call.
    // (A stub reaches the resolver through the first GOT only.)
    if (dynamic && !parameters->options().now() && count == 1) {
      for (Global_symbol* g : got_->master_part().global_symbols) {
        if (call_only_.count(g) == 0 || lazy_stub_forbidden_.count(g) != 0 ||
            !g->is_from_dynobj() || g->has_plt_offset() || g->type() != elf::STT_FUNC ||
            !got_->in_global_area(g))
          continue;
        if (lazy_stubs_ == nullptr) {
          lazy_stubs_ = new Mips_output_data_mips_stubs<size, big>();
          layout->place_output_section_data(".MIPS.stubs", elf::SHT_PROGBITS,
                                            elf::SHF_ALLOC | elf::SHF_EXECINSTR, lazy_stubs_,
                                            SO_PLT, false);
          got_->set_lazy_stubs(lazy_stubs_);
        }
        lazy_stubs_->add_lazy_stub(g);
        g->set_needs_dynsym_value();
      }
      if (lazy_stubs_ != nullptr) {
        const bool micromips = (this->processor_specific_flags() & elf::EF_MIPS_MICROMIPS) != 0;
        symtab->define_in_output_data("_MIPS_STUBS_", nullptr, DEFINED_PREDEFINED, lazy_stubs_, 0,
                                      0, elf::STT_FUNC, elf::STB_LOCAL, elf::STV_DEFAULT,
                                      micromips ? elf::STO_MICROMIPS >> 2 : 0, false, false);
      }
    }
  }
  add_la25_stubs(symtab, layout);
  if (dynamic) {
    layout->add_target_dynamic_tags(true, got_, plt_ != nullptr ? plt_->rel_plt() : nullptr,
                                    rel_dyn_, true, false);
    if (plt_ != nullptr) layout->add_target_dynamic_address(elf::DT_MIPS_PLTGOT, plt_->got_plt(), 0);
    layout->add_target_dynamic_value(elf::DT_MIPS_RLD_VERSION, 1);
    layout->add_target_dynamic_value(elf::DT_MIPS_FLAGS, elf::RHF_NOTPOT);
    layout->add_target_dynamic_custom(elf::DT_MIPS_BASE_ADDRESS);
    layout->add_target_dynamic_value(elf::DT_MIPS_LOCAL_GOTNO, got_->local_entry_count());
    if (!parameters->options().shared()) add_rld_map(layout, symtab);
  }
  set_gp(layout, symtab);
}

// A program's loader leaves the address of its debugger map in .rld_map,
// named by __RLD_MAP and by DT_MIPS_RLD_MAP (DT_MIPS_RLD_MAP_REL in a PIE).
template <int size, bool big>
void Target_mips<size, big>::add_rld_map(Output_layout* layout, Global_symbol_table* symtab) {
  auto* map = new Output_data_zero_fill(size / 8, size / 8);
  layout->add_owned_data(map);
  layout->place_output_section_data(".rld_map", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE,
                                    map, SO_DATA, false);
  Global_symbol* sym =
      symtab->define_in_output_data("__RLD_MAP", nullptr, DEFINED_PREDEFINED, map, 0, 0,
                                    elf::STT_OBJECT, elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false,
                                    false);
  if (sym != nullptr && !sym->is_forced_local()) sym->set_needs_dynamic_entry();
  // A position-independent program's loader finds the map from the tag's
  // own place, wherever the program was loaded.
  if (parameters->options().pie())
    layout->add_target_dynamic_address_from_entry(elf::DT_MIPS_RLD_MAP_REL, map, 0);
  else
    layout->add_target_dynamic_address(elf::DT_MIPS_RLD_MAP, map, 0);
}

// _gp_disp (o32) stands for the distance from a function's start to _gp;
// its references are computed, so it is defined only to be known.
template <int size, bool big>
void Target_mips<size, big>::do_define_target_symbols(Global_symbol_table* symtab,
                                                      Output_layout*) {
  if (size == 32 && !parameters->options().relocatable())
    gp_disp_symbol_ =
        symtab->define_as_constant("_gp_disp", nullptr, DEFINED_PREDEFINED, 0, 0, elf::STT_NOTYPE,
                                   elf::STB_LOCAL, elf::STV_HIDDEN, 0, true, false);
}

// The TLS entries of a GOT follow its global area (in the first GOT, the
// one the loader reads up to its end).  A program's own TLS is in module 1
// at offsets known now; a shared object's, and a symbol another module may
// define, are left to the loader's TLS relocations.
template <int size, bool big>
void Target_mips<size, big>::add_tls_entries(Output_layout* layout, unsigned i) {
  using Got = Mips_output_data_got<size, big>;
  Got* got = got_;
  Mips_got_partition& part = got->partition_at(i);
  got->set_tls_base(layout);
  const bool dynamic = !parameters->doing_static_link();
  const bool shared = parameters->options().shared();
  const unsigned dtpmod = size == 32 ? elf::R_MIPS_TLS_DTPMOD32 : elf::R_MIPS_TLS_DTPMOD64;
  const unsigned dtprel = size == 32 ? elf::R_MIPS_TLS_DTPREL32 : elf::R_MIPS_TLS_DTPREL64;
  const unsigned tprel = size == 32 ? elf::R_MIPS_TLS_TPREL32 : elf::R_MIPS_TLS_TPREL64;
  // The entries of local symbols (and the module pair) first, then those
  // of global symbols.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Mips_got_partition::Tls_request& r : part.tls) {
      if ((r.gsym != nullptr) != (pass == 1)) continue;
      const bool local = r.gsym == nullptr || mips_resolves_locally(r.gsym);
      auto record = [&](Mips_got_partition::Tls_kind type, unsigned offset) {
        if (r.gsym != nullptr && part.partition_index != 0)
          part.tls_offsets[{type, r.gsym}] = offset;
        else if (r.gsym != nullptr)
          r.gsym->set_got_offset(type, offset);
        else
          static_cast<Object_type*>(r.object)->set_local_got_offset(r.index, type, offset, 0);
      };
      auto fixup = [&](unsigned offset, uint64_t bias) {
        got->add_tls_fixup({offset, bias, r.object, r.index, r.gsym});
      };
      switch (r.tls_kind) {
        case Mips_got_partition::TLS_LDM: {
          unsigned offset = got->add_constant(dynamic && shared ? 0 : 1);
          got->add_constant(0);
          if (dynamic && shared) rel_dyn_section(layout)->add(nullptr, dtpmod, got, offset);
          part.tls_ldm_offset = offset;
          break;
        }
        case Mips_got_partition::TLS_GD: {
          unsigned offset = got->add_constant(dynamic && shared && local ? 0 : local ? 1 : 0);
          got->add_constant(0);
          record(Mips_got_partition::TLS_GD, offset);
          if (local) {
            if (dynamic && shared) rel_dyn_section(layout)->add(nullptr, dtpmod, got, offset);
            fixup(offset + Got::word, dtp_bias);
          } else {
            r.gsym->set_needs_dynamic_entry();
            rel_dyn_section(layout)->add(r.gsym, dtpmod, got, offset);
            rel_dyn_section(layout)->add(r.gsym, dtprel, got, offset + Got::word);
          }
          break;
        }
        case Mips_got_partition::TLS_IE: {
          unsigned offset = got->add_constant(0);
          record(Mips_got_partition::TLS_IE, offset);
          if (!local) {
            r.gsym->set_needs_dynamic_entry();
            rel_dyn_section(layout)->add(r.gsym, tprel, got, offset);
          } else if (dynamic && shared) {
            // The loader adds the block's offset to the symbol's.
            rel_dyn_section(layout)->add(nullptr, tprel, got, offset);
            fixup(offset, 0);
          } else {
            fixup(offset, tp_bias);
          }
          break;
        }
      }
    }
  }
}

// A GOT after the first: the objects it serves reach their entries from
// its own gp.  In position-independent output the loader moves its local
// and page words with the output; its global symbols' words take their
// values from the symbols' entries in the first GOT (R_MIPS_REL32 against
// a symbol of the GOT's global area adds that entry).
template <int size, bool big>
void Target_mips<size, big>::add_secondary_got_entries(Output_layout* layout, unsigned i) {
  using Got = Mips_output_data_got<size, big>;
  Mips_got_partition& part = got_->partition_at(i);
  const General_options& options = parameters->options();
  const bool pic = !parameters->doing_static_link() && (options.shared() || options.pie());
  unsigned first = got_->num_entries();
  got_->add_local_area_entries(
      part, [this](const Global_symbol* g) { return mips_resolves_locally(g); });
  if (pic)
    for (unsigned e = first + 2; e < got_->num_entries(); ++e)
      rel_dyn_section(layout)->add(nullptr, elf::R_MIPS_REL32, got_, e * Got::word);
  for (size_t k = 0; k < part.global_symbols.size(); ++k) {
    Global_symbol* g = part.global_symbols[k];
    if (part.global_offset_at[k] != ~0u || mips_resolves_locally(g)) continue;
    unsigned offset = got_->add_constant(0);
    part.global_offset_at[k] = offset;
    rel_dyn_section(layout)->add(g, elf::R_MIPS_REL32, got_, offset);
  }
  add_tls_entries(layout, i);
}

template <int size, bool big>
void Target_mips<size, big>::scan_tls_reloc(Global_symbol_table* symtab, Output_layout* layout,
                                            Object_type* object, unsigned calc, unsigned r_sym,
                                            Global_symbol* gsym) {
  // The object's own requests: each GOT of a split GOT has the TLS
  // entries of the objects it serves.
  Mips_got_partition& got = got_section(symtab, layout)->requests_of(object);
  auto kind = calc == CALC_TLS_GD    ? Mips_got_partition::TLS_GD
              : calc == CALC_TLS_LDM ? Mips_got_partition::TLS_LDM
                                     : Mips_got_partition::TLS_IE;
  got.add_tls(kind, gsym == nullptr ? object : nullptr, r_sym, gsym);
  if (parameters->options().shared() && kind == Mips_got_partition::TLS_IE)
    layout->set_has_static_tls();
}

template <int size, bool big>
bool Target_mips<size, big>::mips_resolves_locally(const Global_symbol* gsym) const {
  if (parameters->doing_static_link()) return true;
  if (gsym->is_from_dynobj() || gsym->is_undefined()) return false;
  return !gsym->is_preemptible();
}

template <int size, bool big>
typename Target_mips<size, big>::Word_kind Target_mips<size, big>::address_word_kind(
    const Global_symbol* gsym, uint64_t section_flags) const {
  if ((section_flags & elf::SHF_ALLOC) == 0 || parameters->doing_static_link())
    return WORD_STATIC;
  if (gsym != nullptr && !gsym->is_linker_predefined() && !mips_resolves_locally(gsym))
    return WORD_SYMBOL;
  const General_options& options = parameters->options();
  return options.shared() || options.pie() ? WORD_RELATIVE : WORD_STATIC;
}

// DT_MIPS_BASE_ADDRESS: the address of the first readable loadable
// segment.
template <int size, bool big>
uint64_t Target_mips<size, big>::do_dynamic_tag_custom_value(int64_t tag) const {
  if (tag != elf::DT_MIPS_BASE_ADDRESS || layout_ == nullptr) vantor_fail("do_dynamic_tag_custom_value");
  const Program_segment* load = layout_->segment_by_type_and_flags(elf::PT_LOAD, elf::PF_R, 0);
  if (load == nullptr) vantor_fail("do_dynamic_tag_custom_value");
  return load->vaddr();
}

template <int size, bool big>
bool Target_mips<size, big>::do_dynsym_goes_last(const Global_symbol* symbol) const {
  return got_ != nullptr && got_->in_global_area(symbol);
}

// The GOT symbols in the order of their entries; the first one's index
// and the count of dynamic symbols go to .dynamic.
template <int size, bool big>
void Target_mips<size, big>::do_set_dynsym_indexes(std::vector<Global_symbol*>* last,
                                                   unsigned first_index) const {
  std::sort(last->begin(), last->end(), [](const Global_symbol* a, const Global_symbol* b) {
    return a->got_offset(0) < b->got_offset(0);
  });
  // A symbol the table holds under more than one name comes once.
  last->erase(std::unique(last->begin(), last->end()), last->end());
  if (got_ != nullptr && last->size() != got_->global_area_count()) vantor_fail("do_set_dynsym_indexes");
  if (layout_ == nullptr) vantor_fail("do_set_dynsym_indexes");
  unsigned count = first_index + static_cast<unsigned>(last->size());
  if (lazy_stubs_ != nullptr) lazy_stubs_->set_dynsym_count(count);
  layout_->add_target_dynamic_value(elf::DT_MIPS_SYMTABNO, count);
  layout_->add_target_dynamic_value(elf::DT_MIPS_GOTSYM, first_index);
}

template <int size, bool big>
Mips_output_data_reloc<size, big>* Target_mips<size, big>::rel_dyn_section(
    Output_layout* layout) {
  Lock_guard guard(flags_lock_);
  if (rel_dyn_ != nullptr) return rel_dyn_;
  rel_dyn_ = new Mips_output_data_reloc<size, big>(true);
  layout->place_output_section_data(".rel.dyn", elf::SHT_REL, elf::SHF_ALLOC, rel_dyn_,
                                    SO_DYN_RELOCS, false);
  return rel_dyn_;
}

// _gp: a constant one stays; otherwise 0x7ff0 into the GOT's output
// section, else into .sdata; no _gp without either.
template <int size, bool big>
void Target_mips<size, big>::set_gp(Output_layout* layout, Global_symbol_table* symtab) {
  Global_symbol* gp = symtab->find_symbol("_gp", nullptr);
  if (gp == nullptr || !gp->is_defined() || gp->origin() != ORIGIN_CONSTANT) {
    Output_section* base = layout->find_section(".got");
    if (base == nullptr) base = layout->find_section(".sdata");
    if (base != nullptr)
      gp = symtab->define_in_output_data("_gp", nullptr, DEFINED_PREDEFINED, base, 0x7ff0, 0,
                                         elf::STT_NOTYPE, elf::STB_LOCAL, elf::STV_DEFAULT, 0,
                                         false, false);
  }
  gp_symbol_ = gp;
  // Non-PIC code may name the gp it runs with: defined (not exported)
  // where it is referenced; each object's value is its own GOT's gp.
  Global_symbol* local_gp = symtab->find_symbol("__zov_local_gp", nullptr);
  if (gp != nullptr && local_gp != nullptr && local_gp->is_undefined())
    local_gp = symtab->define_as_constant("__zov_local_gp", nullptr, DEFINED_PREDEFINED, 0, 0,
                                          elf::STT_NOTYPE, elf::STB_LOCAL, elf::STV_HIDDEN, 0,
                                          false, false);
  if (local_gp != nullptr && local_gp->is_defined()) local_gp_symbol_ = local_gp;
}

// ---------------------------------------------------------------- selectors

namespace {

template <int size, bool big>
class Target_selector_mips : public Target_selector {
 public:
  Target_selector_mips()
      : Target_selector(elf::EM_MIPS, size, big,
                        size == 32 ? (big ? "elf32-tradbigmips" : "elf32-tradlittlemips")
                                   : (big ? "elf64-tradbigmips" : "elf64-tradlittlemips"),
                        size == 32 ? (big ? "elf32btsmip" : "elf32ltsmip")
                                   : (big ? "elf64btsmip" : "elf64ltsmip")) {}

 protected:
  Target* do_create_target() override { return new Target_mips<size, big>; }
};

// Little-endian o32 has the Native Client variant.
class Target_selector_mips_nacl
    : public Target_selector_nacl<Target_selector_mips<32, false>, Target_mips_nacl<32, false>> {
 public:
  Target_selector_mips_nacl()
      : Target_selector_nacl<Target_selector_mips<32, false>, Target_mips_nacl<32, false>>(
            "mipsel", "elf32-tradlittlemips-nacl", "elf32-tradlittlemips-nacl") {}
};

Target_selector_mips<32, true> target_selector_mips32;
Target_selector_mips_nacl target_selector_mips32el;
Target_selector_mips<64, true> target_selector_mips64;
Target_selector_mips<64, false> target_selector_mips64el;

}  // namespace

template class Target_mips<32, false>;
template class Target_mips<32, true>;
template class Target_mips<64, false>;
template class Target_mips<64, true>;
template class Target_mips_nacl<32, false>;
template class Target_mips_nacl<32, true>;
template class Target_mips_nacl<64, false>;
template class Target_mips_nacl<64, true>;

}  // namespace vantor
