// Reducing ".debug_abbrev" to its compile-unit abbreviations and
// ".debug_info" to one compile-unit entry per unit (DWARF 2 to 5).
#include "reduced_debug.h"

#include <cstring>

#include "diagnostics.h"
#include "dwarf/leb128.h"
#include "dwarf/reader.h"
#include "elf/byteorder.h"
#include "layout.h"
#include "options.h"
#include "outfile.h"
#include "parameters.h"
#include "target.h"

namespace vantor {

namespace {

// Rewrites the two debug sections as a pair, so that each unit keeps a childless compile-unit
// entry and one shared abbreviation table serves them all. Calling compress on either section
// leads to the abbreviation section, which first collects the compile-unit abbreviations under new
// codes and then has the info section reduce itself against them. The info section looks its codes
// up there and, if some attributes must go, has the table made again through renumber. A failure
// on either side leaves both sections whole. link_reduced_debug_sections has to connect the two
// before any of this runs.
elf::Byte_order target_order() { return elf::Byte_order{parameters->target().is_big_endian()}; }

// Takes sizes 1, 2, 4 and 8; any other size would reach the 8-byte case. The value is cut to its
// low bytes for the smaller sizes.
void append_fixed(std::vector<unsigned char>* out, uint64_t value, unsigned size,
                  elf::Byte_order order) {
  unsigned char bytes[8];
  switch (size) {
    case 1: bytes[0] = static_cast<unsigned char>(value); break;
    case 2: order.w16(bytes, static_cast<uint16_t>(value)); break;
    case 4: order.w32(bytes, static_cast<uint32_t>(value)); break;
    default: order.w64(bytes, value); break;
  }
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

// Both sections' compress calls end up here, and once_ makes the pair reduce a single time. The
// order matters: the info section can look up new codes only after reduce() has filled abbrevs_
// and compressed_.
void Output_reduced_debug_abbrev_section::compress() {
  once_.run([this] {
    reduce();
    if (failed_) return;
    // A .debug_info that cannot be reduced needs the whole table.
    if (info_ != nullptr && !info_->reduce()) {
      // From here on failed() reports the failure and get_new_abbrev refuses lookups, so nothing
      // uses the cleared table.
      failed_ = true;
      compressed_.clear();
      return;
    }
    is_compressed_ = true;
    // Set only after the info section is done, because its reduction may call renumber and change
    // the size of compressed_.
    set_data_size(compressed_.size());
  });
}

// Merges all input tables into one. Codes are unique only within a table, so new ones are counted
// across all of them: if the tables at offsets 0 and 64 both use code 1 for their compile unit,
// {0, 1} becomes 1 and {64, 1} becomes 2.
void Output_reduced_debug_abbrev_section::reduce() {
  const unsigned char* data = postprocessing_buffer()->image();
  uint64_t size = data_size();
  dwarf::Reader r(data, static_cast<size_t>(size), target_order());
  r.read_long_numbers_with(read_long_leb128);
  std::vector<unsigned char> out;
  uint64_t counter = 0;
  while (!r.at_end()) {
    // The table's start is half of the lookup key, as unit headers name their table by this
    // offset.
    uint64_t table = r.offset();
    while (true) {
      // A table must close with code 0, so running out of bytes before it counts as failure.
      if (r.at_end()) {
        failed_ = true;
        break;
      }
      dwarf::Abbrev_head head;
      if (!dwarf::read_abbrev_head(r, &head)) {
        // False comes back both for the closing code 0 and for unreadable bytes; only ok() tells
        // them apart.
        if (!r.ok()) failed_ = true;
        break;  // code 0 ends the table
      }
      const unsigned char* attrs = r.pos();
      dwarf::Attr_spec spec;
      // The empty body is intended: the loop only moves the reader past the attribute list, so
      // that attrs up to r.pos() can be copied unchanged, terminating pair included.
      while (dwarf::read_attr_spec(r, &spec)) {
      }
      if (!r.ok()) {
        failed_ = true;
        break;
      }
      if (head.tag != dwarf::DW_TAG_compile_unit) continue;
      ++counter;
      dwarf::append_uleb128(&out, counter);
      dwarf::append_uleb128(&out, head.tag);
      out.push_back(0);  // no children
      // Taken after the code, tag and children byte, so it marks the first attribute. It is an
      // offset and not a pointer because out may reallocate as it grows.
      abbrevs_[{table, head.code}] = {counter, out.size()};
      attrs_of_[counter] = out.size();
      out.insert(out.end(), attrs, r.pos());
    }
    if (failed_) break;
  }
  if (failed_) {
    link_warning("%s", _("Debug abbreviations extend beyond .debug_abbrev section; failed to reduce "
                         "debug abbreviations"));
    return;
  }
  // One closing 0 for the single merged table.
  out.push_back(0);
  compressed_ = std::move(out);
}

// *code is the old code on entry and the new one on success; on failure it is unchanged. attrs_end
// is the end of the whole reduced table, so a reader must stop at the list's terminating pair. The
// pointers lead into compressed_ and last only until renumber replaces it.
bool Output_reduced_debug_abbrev_section::get_new_abbrev(uint64_t table_offset, uint64_t* code,
                                                         const unsigned char** attrs,
                                                         const unsigned char** attrs_end) {
  if (failed_) return false;
  auto p = abbrevs_.find({table_offset, *code});
  if (p == abbrevs_.end()) return false;
  *code = p->second.first;
  *attrs = compressed_.data() + p->second.second;
  *attrs_end = compressed_.data() + compressed_.size();
  return true;
}

// Groups the distinct flag sets by code, then writes one abbreviation for each. Uses {1, {}}, {1,
// {false, true}} and {2, {}} give codes 1, 2 and 3: code 1 splits in two, and the old code 2 moves
// to 3. Callers must therefore translate every code through the result.
std::map<Output_reduced_debug_abbrev_section::Abbrev_use, uint64_t>
Output_reduced_debug_abbrev_section::renumber(const std::vector<Abbrev_use>& uses) {
  std::map<uint64_t, std::vector<const std::vector<bool>*>> flags_of;
  for (const Abbrev_use& use : uses) {
    std::vector<const std::vector<bool>*>& list = flags_of[use.first];
    bool seen = false;
    // Flag sets compare by content, so units that leave out the same attributes share an
    // abbreviation.
    for (const std::vector<bool>* f : list) seen |= *f == use.second;
    if (!seen) list.push_back(&use.second);
  }
  const std::vector<bool> none;
  std::map<Abbrev_use, uint64_t> codes;
  std::vector<unsigned char> out;
  uint64_t counter = 0;
  for (const auto& [code, at] : attrs_of_) {
    std::vector<const std::vector<bool>*> list = flags_of[code];
    if (list.empty()) list.push_back(&none);  // used by no unit: kept whole
    for (const std::vector<bool>* dropped : list) {
      dwarf::append_uleb128(&out, ++counter);
      dwarf::append_uleb128(&out, dwarf::DW_TAG_compile_unit);
      out.push_back(0);  // no children
      dwarf::Reader a(compressed_.data() + at, compressed_.data() + compressed_.size(),
                      target_order());
      dwarf::Attr_spec spec;
      for (size_t i = 0;; ++i) {
        const unsigned char* start = a.pos();
        const bool more = dwarf::read_attr_spec(a, &spec);
        // Attributes beyond the end of the flags are kept, so an empty set copies the list whole.
        // Flags {false, true, false} copy the first and third attributes and the terminator.
        if (!more || i >= dropped->size() || !(*dropped)[i]) out.insert(out.end(), start, a.pos());
        if (!more) break;  // the terminating pair is copied
      }
      codes[{code, *dropped}] = counter;
    }
  }
  out.push_back(0);
  // Replaced only now, since the readers above still read the old table. abbrevs_ and attrs_of_
  // keep offsets into that old table, so lookups through get_new_abbrev must come before this
  // call.
  compressed_ = std::move(out);
  return codes;
}

namespace {

// Whether an attribute of a reduced unit of DWARF `version` points into a
// section that the stripping drops: the unit's list bases, ranges and
// macros, whose sections go when only the line information stays.
bool points_at_dropped_section(const dwarf::Attr_spec& spec, unsigned version) {
  const char* section = nullptr;
  switch (spec.name) {
    case dwarf::DW_AT_loclists_base: section = ".debug_loclists"; break;
    case dwarf::DW_AT_rnglists_base: section = ".debug_rnglists"; break;
    case dwarf::DW_AT_macros: section = ".debug_macro"; break;
    case dwarf::DW_AT_macro_info: section = ".debug_macinfo"; break;
    case dwarf::DW_AT_ranges:
      // The same attribute leads to different sections by version: a version 4 unit with an offset
      // form means .debug_ranges, a version 5 unit .debug_rnglists.
      section = version >= 5 || spec.form == dwarf::DW_FORM_rnglistx ? ".debug_rnglists"
                                                                    : ".debug_ranges";
      break;
    default:
      // Any other attribute is judged by its form, since an indexed list form needs the list
      // section whatever the attribute's name.
      if (spec.form == dwarf::DW_FORM_loclistx) section = ".debug_loclists";
      else if (spec.form == dwarf::DW_FORM_rnglistx) section = ".debug_rnglists";
      break;
  }
  // Attributes that matched no section leave it null and are kept.
  return section != nullptr && Output_layout::is_stripped_progbits(section, 0);
}

}  // namespace

void Output_reduced_debug_info_section::compress() {
  // Without a reduced abbreviation table to match, the section stays whole.
  if (abbrev_ != nullptr) abbrev_->compress();
}

// Works in two passes: the first checks every unit and notes what to keep, the second writes the
// result. A bad unit is thus found before the abbreviation table is renumbered or any output made.
bool Output_reduced_debug_info_section::reduce() {
  const unsigned char* data = postprocessing_buffer()->image();
  uint64_t size = data_size();
  const elf::Byte_order order = target_order();
  dwarf::Reader r(data, static_cast<size_t>(size), order);
  r.read_long_numbers_with(read_long_leb128);
  // Each unit: its header, its entry's abbreviation (with the attributes
  // it leaves out) and the bytes of the values it keeps.
  struct Unit {
    dwarf::Unit_header header;
    Output_reduced_debug_abbrev_section::Abbrev_use abbrev;
    // These point into the postprocessing buffer, which has to stay in place until the second pass
    // copies them.
    std::vector<std::pair<const unsigned char*, const unsigned char*>> kept;
  };
  std::vector<Unit> units;
  bool any_dropped = false;
  const char* failure = nullptr;
  while (!r.at_end() && failure == nullptr) {
    // A first word of 0xffffffff announces the 64-bit format, whose real length is the 8 bytes
    // after it. If the upper half of that length is not zero, the unit claims 4 GiB or more and
    // the reduction gives up.
    bool is64 = r.left() >= 4 && order.r32(r.pos()) == 0xffffffffu;
    if (is64 && r.left() >= 12 && (order.r64(r.pos() + 4) >> 32) != 0) {
      failure = _("Extremely large compile unit in debug info; failed to reduce debug info");
      break;
    }
    dwarf::Unit_header h;
    dwarf::Header_status status = dwarf::read_unit_header(r, &h);
    if (status == dwarf::Header_status::truncated) {
      failure = is64 ? _("Debug info extends beyond .debug_info section;failed to reduce debug info")
                     : _("Debug info extends beyond .debug_info section; failed to reduce debug info");
      break;
    }
    // Only compile units reduce: their first entry uses a kept abbreviation.
    bool compile = h.unit_type == dwarf::DW_UT_compile || h.unit_type == dwarf::DW_UT_skeleton ||
                   h.unit_type == dwarf::DW_UT_split_compile;
    // A second reader limited to this unit, so that reading its values cannot run on into the next
    // one.
    dwarf::Reader u(data + h.die_offset, data + h.end, order);
    u.read_long_numbers_with(read_long_leb128);
    uint64_t code = u.uleb();
    const unsigned char *attrs = nullptr, *attrs_end = nullptr;
    // One unit that is not a compile unit, or whose first entry has no kept abbreviation, stops
    // the reduction of both sections.
    if (status != dwarf::Header_status::ok || !compile || !u.ok() ||
        !abbrev_->get_new_abbrev(h.abbrev_offset, &code, &attrs, &attrs_end)) {
      failure = _("Invalid DIE in debug info; failed to reduce debug info");
      break;
    }
    dwarf::Reader a(attrs, attrs_end, order);
    a.read_long_numbers_with(read_long_leb128);
    dwarf::Form_context context{h.version, h.offset_size, h.address_size};
    dwarf::Attr_spec spec;
    bool ok = true;
    // The values kept, as ranges of the unit's bytes, and the attributes
    // left out because they point at a dropped section.
    std::vector<std::pair<const unsigned char*, const unsigned char*>> kept;
    std::vector<bool> dropped;
    bool drops = false;
    // Two readers move in step: a takes the next attribute from the abbreviation, u the matching
    // value from the unit. Even a value to be dropped must be read, as only its form tells where
    // the next one starts.
    while (ok && dwarf::read_attr_spec(a, &spec)) {
      dwarf::Form_value v;
      const unsigned char* start = u.pos();
      // DW_FORM_indirect stores the real form with the value, not in the abbreviation, and is
      // treated as a failure.
      ok = spec.form != dwarf::DW_FORM_indirect &&
           dwarf::read_form(u, spec.form, context, spec.implicit_const, &v) && u.ok();
      const bool drop = points_at_dropped_section(spec, h.version);
      // Kept attributes get a flag too, because renumber matches flags to attributes by position.
      dropped.push_back(drop);
      drops |= drop;
      if (drop) continue;
      // Neighbouring kept values join into one range: bytes 12 to 16 and 16 to 20 become 12 to 20.
      // A dropped value between two kept ones starts a new range.
      if (!kept.empty() && kept.back().second == start) kept.back().second = u.pos();
      else kept.emplace_back(start, u.pos());
    }
    if (!ok || !a.ok()) {
      failure = _("Invalid DIE in debug info; failed to reduce debug info");
      break;
    }
    // Empty flags mean that nothing is left out, so such units share the whole abbreviation.
    if (!drops) dropped.clear();
    any_dropped |= drops;
    units.push_back(Unit{h, {code, std::move(dropped)}, std::move(kept)});
    // Jumps over the rest of the unit, which drops the entries below the first one.
    if (!r.seek(h.end)) break;
  }
  if (failure != nullptr) {
    link_warning("%s", failure);
    return false;
  }
  // Abbreviations without the attributes that point at dropped sections
  // take the place of those some units use.
  std::map<Output_reduced_debug_abbrev_section::Abbrev_use, uint64_t> codes;
  if (any_dropped) {
    std::vector<Output_reduced_debug_abbrev_section::Abbrev_use> uses;
    uses.reserve(units.size());
    for (const Unit& unit : units) uses.push_back(unit.abbrev);
    codes = abbrev_->renumber(uses);
  }
  std::vector<unsigned char> out;
  for (const Unit& unit : units) {
    const dwarf::Unit_header& h = unit.header;
    // at() finds each use, since renumber was given those of all units.
    const uint64_t code = any_dropped ? codes.at(unit.abbrev) : unit.abbrev.first;
    const auto& kept = unit.kept;
    uint64_t value_bytes = 0;
    for (const auto& [from, to] : kept) value_bytes += static_cast<uint64_t>(to - from);
    // The header: version 5 puts the unit type and address size before the
    // abbreviation offset, and a skeleton or split unit keeps its id.
    uint64_t header = h.version >= 5 ? 4 + h.offset_size : 3 + h.offset_size;
    if (h.version >= 5 && h.unit_type != dwarf::DW_UT_compile) header += 8;
    // The length leaves out its own field. A 32-bit version 4 unit with code 1 and 20 value bytes
    // has 7 header bytes (version 2, abbreviation offset 4, address size 1), so 7 + 1 + 20 = 28.
    uint64_t length = header + dwarf::uleb128_size(code) + value_bytes;
    if (h.offset_size == 8) {
      append_fixed(&out, 0xffffffffu, 4, order);
      append_fixed(&out, length, 8, order);
    } else {
      append_fixed(&out, length, 4, order);
    }
    append_fixed(&out, h.version, 2, order);
    if (h.version >= 5) {
      out.push_back(h.unit_type);
      out.push_back(static_cast<unsigned char>(h.address_size));
      // The offset is 0 for every unit, because the merged abbreviation table starts the section.
      append_fixed(&out, 0, h.offset_size, order);
      // Must follow the same condition as the 8 bytes added to the header size above, or the
      // length would not match the bytes written.
      if (h.unit_type != dwarf::DW_UT_compile) append_fixed(&out, h.signature, 8, order);
    } else {
      append_fixed(&out, 0, h.offset_size, order);
      out.push_back(static_cast<unsigned char>(h.address_size));
    }
    dwarf::append_uleb128(&out, code);
    for (const auto& [from, to] : kept) out.insert(out.end(), from, to);
  }
  compressed_ = std::move(out);
  is_compressed_ = true;
  set_data_size(compressed_.size());
  return true;
}

// With --strip-debug-non-line (and no compression, which takes these
// sections first), ".debug_abbrev" and ".debug_info" are reduced.
Output_section* make_reduced_debug_section(const std::string& name, uint32_t type,
                                           uint64_t flags) {
  // (A section without contents, as an input can make one, has nothing
  // to reduce.)
  if (!parameters->options_valid() || (flags & elf::SHF_ALLOC) != 0 || type == elf::SHT_NOBITS)
    return nullptr;
  const General_options& options = parameters->options();
  // A relocatable link keeps its debug sections whole.
  if (!options.strip_debug_non_line() || options.relocatable()) return nullptr;
  if (name == ".debug_abbrev")
    return new Output_reduced_debug_abbrev_section(name.c_str(), type, flags);
  if (name == ".debug_info") return new Output_reduced_debug_info_section(name.c_str(), type, flags);
  return nullptr;
}

// Two passes, because the info section may come before the abbreviation section in the list.
// Without an abbreviation section the info section gets null, and its compress then does nothing.
void link_reduced_debug_sections(const std::vector<Output_section*>& sections) {
  Output_reduced_debug_abbrev_section* abbrev = nullptr;
  for (Output_section* os : sections)
    if (auto* a = dynamic_cast<Output_reduced_debug_abbrev_section*>(os)) abbrev = a;
  for (Output_section* os : sections)
    if (auto* info = dynamic_cast<Output_reduced_debug_info_section*>(os)) {
      info->set_abbrev_section(abbrev);
      if (abbrev != nullptr) abbrev->set_info_section(info);
    }
}

}  // namespace vantor
