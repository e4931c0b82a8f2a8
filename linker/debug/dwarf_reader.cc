// The line-number reader: every line program of an object's .debug_line,
// its set-address operands moved to their sections by the relocations of
// .debug_line, as one sorted table per code section.
#include "dwarf_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "diagnostics.h"
#include "dwarf/reader.h"
#include "elf/byteorder.h"
#include "elf/elf.h"
#include "elf/section_bytes.h"
#include "object.h"
#include "parameters.h"

namespace vantor {

namespace {

using elf::Section_bytes;

bool is_named(const std::string& name, const char* plain) {
  // ".debug_x" or its compressed spelling ".zdebug_x".
  return name == plain || (name.size() > 2 && name[1] == 'z' && name.compare(2, std::string::npos, plain + 1) == 0);
}

}  // namespace

// ---------------------------------------------------------------- relocations

namespace {

template <int size, bool big>
bool read_relocs(Object* object, unsigned target, std::vector<std::pair<uint64_t, Dwarf_relocs::Target>>* map,
                 bool* rel, bool* in_use) {
  unsigned n = object->shnum();
  unsigned reloc_shndx = 0, symtab_shndx = 0;
  for (unsigned i = 1; i < n; ++i) {
    elf::Shdr h = object->do_section_header(i);
    if (h.sh_type == elf::SHT_SYMTAB && symtab_shndx == 0) symtab_shndx = i;
    if (reloc_shndx == 0 && (h.sh_type == elf::SHT_REL || h.sh_type == elf::SHT_RELA) &&
        h.sh_info == target) {
      reloc_shndx = i;
      *rel = h.sh_type == elf::SHT_REL;
    }
  }
  if (reloc_shndx == 0) return true;
  if (symtab_shndx == 0) return false;
  uint64_t symtab_size = 0, relocs_size = 0;
  // (Both views stay valid while the caller holds the object's file.)
  const unsigned char* symbols = object->section_bytes(symtab_shndx, &symtab_size, true);
  if (symbols == nullptr) symtab_size = 0;
  const unsigned char* relocs = object->section_bytes(reloc_shndx, &relocs_size, false);
  bool rela = !*rel;
  uint64_t entsize = rela ? elf::Sizes<size>::rela : elf::Sizes<size>::rel;
  uint64_t nsyms = symtab_size / elf::Sizes<size>::sym;
  for (uint64_t off = 0; relocs != nullptr && off + entsize <= relocs_size; off += entsize) {
    elf::Rel r = elf::Records<size, big>::rel(relocs + off, rela);
    if (r.r_sym == 0 || r.r_sym >= nsyms) continue;
    elf::Sym sym = elf::Records<size, big>::sym(symbols + uint64_t{r.r_sym} * elf::Sizes<size>::sym);
    unsigned shndx = sym.st_shndx;
    if (shndx == elf::SHN_XINDEX) {
      bool ordinary = false;
      shndx = object->resolve_extended_shndx(r.r_sym, &ordinary);
      if (!ordinary) continue;
    } else if (shndx == elf::SHN_UNDEF || shndx >= elf::SHN_LORESERVE) {
      continue;
    }
    map->push_back({r.r_offset, Dwarf_relocs::Target{shndx, sym.st_value + (rela ? static_cast<uint64_t>(r.r_addend) : 0)}});
  }
  // A later relocation at one offset replaces an earlier one.
  std::stable_sort(map->begin(), map->end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<uint64_t, Dwarf_relocs::Target>> unique;
  for (const auto& e : *map) {
    if (!unique.empty() && unique.back().first == e.first)
      unique.back() = e;
    else
      unique.push_back(e);
  }
  map->swap(unique);
  *in_use = true;
  return true;
}

}  // namespace

bool Dwarf_relocs::read(Object* object, unsigned shndx) {
  switch ((object->elfsize() == 64 ? 2 : 0) + (object->is_big_endian() ? 1 : 0)) {
    case 0: return read_relocs<32, false>(object, shndx, &map_, &rel_, &in_use_);
    case 1: return read_relocs<32, true>(object, shndx, &map_, &rel_, &in_use_);
    case 2: return read_relocs<64, false>(object, shndx, &map_, &rel_, &in_use_);
    default: return read_relocs<64, true>(object, shndx, &map_, &rel_, &in_use_);
  }
}

const Dwarf_relocs::Target* Dwarf_relocs::at(uint64_t offset) const {
  auto p = std::lower_bound(map_.begin(), map_.end(), offset,
                            [](const auto& e, uint64_t o) { return e.first < o; });
  return p != map_.end() && p->first == offset ? &p->second : nullptr;
}

// ---------------------------------------------------------------- line tables

template <int size, bool big>
Sized_dwarf_line_info<size, big>::Sized_dwarf_line_info(Object* object, unsigned read_shndx) {
  unsigned n = object->shnum();
  unsigned line_shndx = 0, line_str_shndx = 0, str_shndx = 0;
  for (unsigned i = 1; i < n; ++i) {
    if (object->do_section_header(i).sh_type != elf::SHT_PROGBITS) continue;
    std::string name = object->do_section_name(i);
    if (line_shndx == 0 && is_named(name, ".debug_line")) line_shndx = i;
    else if (line_str_shndx == 0 && is_named(name, ".debug_line_str")) line_str_shndx = i;
    else if (str_shndx == 0 && is_named(name, ".debug_str")) str_shndx = i;
  }
  if (line_shndx == 0) return;
  if (!relocs_.read(object, line_shndx)) return;
  Section_bytes line(object, line_shndx), line_str(object, line_str_shndx), str(object, str_shndx);
  if (line.data() == nullptr) return;
  data_valid_ = true;
  read_line_mappings(object, line.data(), line.size(), read_shndx, line_str.data(), line_str.size(),
                     str.data(), str.size());
}

template <int size, bool big>
void Sized_dwarf_line_info<size, big>::add_row(unsigned shndx, unsigned read_shndx, int64_t address,
                                               uint64_t file, int32_t line) {
  if (read_shndx != ~0u && shndx != ~0u && shndx != read_shndx) return;
  std::vector<Line_mapping_entry>& v = line_number_map_[shndx];
  if (!v.empty() && v.back().offset == address && v.back().line != -1 && line != -1)
    v.back().last_row_for_offset = 0;
  Line_mapping_entry e;
  e.offset = address;
  e.header = static_cast<int32_t>(headers_.size()) - 1;
  e.file = static_cast<uint32_t>(std::min<uint64_t>(file, 0x7fffffff));
  e.last_row_for_offset = 1;
  e.line = line;
  v.push_back(e);
}

template <int size, bool big>
void Sized_dwarf_line_info<size, big>::read_line_mappings(Object*, const unsigned char* data,
                                                          uint64_t data_size, unsigned read_shndx,
                                                          const unsigned char* line_str,
                                                          uint64_t line_str_size,
                                                          const unsigned char* str, uint64_t str_size) {
  const elf::Byte_order order{big};
  dwarf::Debug_sections sections;
  sections.order = order;
  sections.line = {data, static_cast<size_t>(data_size)};
  sections.line_str = {line_str, static_cast<size_t>(line_str_size)};
  sections.str = {str, static_cast<size_t>(str_size)};

  // The names of a header's tables; a string offset that .debug_line's
  // relocations move is taken from them.
  struct Tables : dwarf::Line_visitor {
    Sized_dwarf_line_info* self;
    const dwarf::Debug_sections* sections;
    const unsigned char* line_data;
    unsigned version;
    Header_tables* tables;
    std::string name_of(const dwarf::Line_entry& e) {
      dwarf::Form_value v = e.path;
      if ((v.cls == dwarf::Value_class::line_strp || v.cls == dwarf::Value_class::strp) && v.at != nullptr)
        if (self->relocs_.at(static_cast<uint64_t>(v.at - line_data)) != nullptr) {
          unsigned shndx;
          v.u = self->relocs_.value(static_cast<uint64_t>(v.at - line_data), v.u, &shndx);
        }
      const char* s = dwarf::form_string(*sections, v, 4, 0);
      return s != nullptr ? s : "";
    }
    bool directory(const dwarf::Line_entry& e) override {
      // Directory 0 of a version 5 table is the unit's own directory,
      // which earlier versions leave implicit: it is shown as none.
      bool implicit = version >= 5 && tables->directories.empty();
      tables->directories.push_back(implicit ? std::string() : name_of(e));
      return true;
    }
    bool file(const dwarf::Line_entry& e) override {
      unsigned dir = e.directory < tables->directories.size() ? static_cast<unsigned>(e.directory) : 0;
      tables->files.push_back(File_entry{dir, name_of(e)});
      return true;
    }
  };

  dwarf::Reader r(data, static_cast<size_t>(data_size), order);
  r.read_long_numbers_with(read_long_leb128);
  while (!r.at_end() && r.ok()) {
    uint64_t start = r.offset();
    dwarf::Line_header h;
    if (dwarf::read_line_header(r, size / 8, &h) != dwarf::Line_status::ok) break;
    if (h.end <= start || h.end > data_size || h.program > h.end) break;
    headers_.emplace_back();
    Header_tables& tables = headers_.back();
    if (h.version < 5) {
      tables.directories.emplace_back();
      tables.files.push_back(File_entry{0, std::string()});
    }
    Tables visitor;
    visitor.self = this;
    visitor.sections = &sections;
    visitor.line_data = data;
    visitor.version = h.version;
    visitor.tables = &tables;
    if (!dwarf::read_line_tables(h, sections.line, order, visitor)) break;

    dwarf::Reader program(data + h.program, data + h.end, order);
    program.read_long_numbers_with(read_long_leb128);
    dwarf::Line_machine machine(h);
    unsigned section = ~0u;
    while (!program.at_end()) {
      dwarf::Line_op op;
      if (machine.step(program, &op) != dwarf::Line_machine::Step::ok) break;
      if (op.kind == dwarf::Line_op::extended) {
        if (op.opcode == dwarf::DW_LNE_set_address) {
          uint64_t at = static_cast<uint64_t>(op.operands - data);
          if (relocs_.at(at) != nullptr) {
            machine.state().address = relocs_.value(at, op.operand, &section);
          } else if (relocs_.in_use()) {
            // An address no relocation places: the table cannot be trusted.
            data_valid_ = false;
            return;
          }
        } else if (op.opcode == dwarf::DW_LNE_define_file) {
          visitor.file(op.file);
        }
      }
      if (!op.row) continue;
      const dwarf::Line_state& s = op.row_state;
      add_row(section, read_shndx, static_cast<int64_t>(s.address), s.file,
              s.end_sequence ? -1 : static_cast<int32_t>(s.line));
      if (s.end_sequence) section = ~0u;
    }
    if (!r.seek(h.end)) break;
  }
  for (auto& [shndx, v] : line_number_map_)
    std::stable_sort(v.begin(), v.end(), [](const Line_mapping_entry& a, const Line_mapping_entry& b) {
      if (a.offset != b.offset) return a.offset < b.offset;
      return a.last_row_for_offset > b.last_row_for_offset;
    });
}

template <int size, bool big>
std::string Sized_dwarf_line_info<size, big>::format_file_lineno(const Line_mapping_entry& e) const {
  std::string text;
  if (e.header >= 0 && static_cast<size_t>(e.header) < headers_.size()) {
    const Header_tables& t = headers_[e.header];
    if (e.file < t.files.size()) {
      const File_entry& f = t.files[e.file];
      const std::string& dir = f.directory < t.directories.size() ? t.directories[f.directory] : std::string();
      if (!dir.empty()) text = dir + "/";
      text += f.name;
    }
  }
  if (text.empty()) text = "(unknown)";
  text += ':';
  text += std::to_string(e.line);
  return text;
}

template <int size, bool big>
std::string Sized_dwarf_line_info<size, big>::do_brenn(unsigned shndx, int64_t offset,
                                                       std::vector<std::string>* other_lines) {
  if (!data_valid_) return std::string();
  auto found = line_number_map_.find(relocs_.in_use() ? shndx : ~0u);
  if (found == line_number_map_.end() || found->second.empty()) return std::string();
  const std::vector<Line_mapping_entry>& v = found->second;
  auto it = std::lower_bound(v.begin(), v.end(), offset,
                             [](const Line_mapping_entry& e, int64_t o) { return e.offset < o; });
  if (it != v.end() && it->offset == offset) {
    while (it != v.end() && it->offset == offset && it->line == -1) ++it;
    if (it == v.end() || it->offset != offset) return std::string();
  } else {
    if (it == v.begin()) return std::string();
    --it;
    int64_t lower = it->offset;
    while (it != v.begin() && (it - 1)->offset == lower) --it;
    while (it != v.end() && it->offset == lower && it->line == -1) ++it;
    if (it == v.end() || it->offset != lower) return std::string();
  }
  std::string result = format_file_lineno(*it);
  bool trace = parameters != nullptr && parameters->debug(DEBUG_LOCATION);
  if (trace) link_debug("do_brenn: canonical result: %s", result.c_str());
  if (other_lines != nullptr) {
    int32_t last_header = it->header;
    uint32_t last_file = it->file;
    int32_t last_line = it->line;
    for (auto j = it + 1; j != v.end(); ++j) {
      if (j->line == -1) {
        if (j->offset != it->offset) break;
        continue;
      }
      if (j->header != last_header || j->file != last_file || j->line != last_line) {
        other_lines->push_back(format_file_lineno(*j));
        if (trace) link_debug("do_brenn: other: %s", other_lines->back().c_str());
        last_header = j->header;
        last_file = j->file;
        last_line = j->line;
      }
      if (j->offset > offset && other_lines->size() > 3) break;
    }
  }
  return result;
}

// ---------------------------------------------------------------- the cache

namespace {

std::unique_ptr<Dwarf_line_info> make_line_info(Object* object, unsigned shndx) {
  switch ((object->elfsize() == 64 ? 2 : 0) + (object->is_big_endian() ? 1 : 0)) {
    case 0: return std::make_unique<Sized_dwarf_line_info<32, false>>(object, shndx);
    case 1: return std::make_unique<Sized_dwarf_line_info<32, true>>(object, shndx);
    case 2: return std::make_unique<Sized_dwarf_line_info<64, false>>(object, shndx);
    case 3: return std::make_unique<Sized_dwarf_line_info<64, true>>(object, shndx);
  }
  report_internal_error(__FILE__, __LINE__, "one_brenn");
}

}  // namespace

std::string Dwarf_line_cache::one_brenn(Object* object, unsigned shndx, int64_t offset,
                                        size_t cache_size, std::vector<std::string>* other_lines) {
  auto stamp = [this] {
    int32_t s = counter_;
    if (counter_ >= 0) ++counter_;
    return s;
  };
  size_t at = entries_.size();
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].object == object && entries_[i].shndx == shndx) {
      at = i;
      entries_[i].last_use = stamp();
      if (entries_[i].use_count < 31) ++entries_[i].use_count;
      break;
    }
  if (at == entries_.size())
    entries_.push_back(Entry{object, shndx, make_line_info(object, shndx), stamp(), 0});
  std::string result = entries_[at].reader->do_brenn(shndx, offset, other_lines);
  while (entries_.size() > cache_size) {
    size_t worst = 0;
    for (size_t i = 1; i < entries_.size(); ++i) {
      auto score = [&](size_t k) {
        return static_cast<uint32_t>(entries_[k].last_use) + (uint32_t{1} << entries_[k].use_count);
      };
      if (score(i) < score(worst)) worst = i;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(worst));
  }
  return result;
}

void Dwarf_line_cache::flush() { entries_.clear(); }

// ---------------------------------------------------------------- public names

bool Dwarf_pubnames_reader::load_section(Object* object) {
  loaded_ = false;
  data_.clear();
  unsigned n = object->shnum();
  if (n <= 1) return false;
  const char* plain = is_pubtypes_ ? ".debug_pubtypes" : ".debug_pubnames";
  const char* flagged = is_pubtypes_ ? ".debug_zov_pubtypes" : ".debug_zov_pubnames";
  unsigned shndx = 0;
  for (unsigned i = 1; i < n && shndx == 0; ++i) {
    std::string name = object->do_section_name(i);
    if (is_named(name, plain)) {
      shndx = i;
      is_zov_style_ = false;
    } else if (is_named(name, flagged)) {
      shndx = i;
      is_zov_style_ = true;
    }
  }
  if (shndx == 0) return false;
  Section_bytes bytes(object, shndx);
  if (bytes.data() == nullptr) return false;
  data_.assign(bytes.data(), bytes.data() + bytes.size());
  big_endian_ = object->is_big_endian();
  relocs_ = Dwarf_relocs();
  if (!relocs_.read(object, shndx)) return false;
  loaded_ = true;
  return true;
}

bool Dwarf_pubnames_reader::read_header(int64_t offset) {
  if (!loaded_) report_internal_error(__FILE__, __LINE__, "read_header");
  const uint64_t size = data_.size();
  if (offset < 0 || static_cast<uint64_t>(offset) >= size || size - static_cast<uint64_t>(offset) < 15)
    return false;
  const elf::Byte_order order{big_endian_};
  const unsigned char* p = data_.data();
  uint64_t at = static_cast<uint64_t>(offset);
  uint64_t length = order.read(p + at, 4);
  at += 4;
  if (length == 0xffffffff) {
    if (size - at < 8) return false;
    length = order.read(p + at, 8);
    at += 8;
    offset_size_ = 8;
  } else {
    offset_size_ = 4;
  }
  // The set ends with its length, but never past the section.
  set_end_ = length > size - at ? size : at + length;
  set_size_ = length + (offset_size_ == 8 ? 12 : 4);
  if (size - at < 2 + 2 * uint64_t{offset_size_}) return false;
  if (order.read(p + at, 2) != 2) return false;
  at += 2;
  unsigned shndx;
  unit_offset_ = relocs_.value(at, order.read(p + at, offset_size_), &shndx);
  at += 2 * offset_size_;  // the unit's offset and its length
  if (at >= size) return false;
  cursor_ = at;
  return true;
}

const char* Dwarf_pubnames_reader::take_name(uint8_t* flag) {
  // (The set's closing zero offset is never read as an entry.)
  if (cursor_ + offset_size_ >= set_end_) return nullptr;
  uint64_t at = cursor_ + offset_size_;
  *flag = 0;
  if (is_zov_style_) *flag = data_[at++];
  const unsigned char* start = data_.data() + at;
  const void* nul = at < set_end_ ? memchr(start, 0, set_end_ - at) : nullptr;
  if (nul == nullptr) {
    // An unterminated name ends the set.
    cursor_ = set_end_;
    return nullptr;
  }
  cursor_ = static_cast<uint64_t>(static_cast<const unsigned char*>(nul) - data_.data()) + 1;
  return reinterpret_cast<const char*>(start);
}

// ---------------------------------------------------------------- units and DIEs

Dwarf_info_reader::Dwarf_info_reader(bool is_type_unit, Object* object, unsigned shndx,
                                     unsigned abbrev_shndx)
    : is_type_unit_(is_type_unit), object_(object), shndx_(shndx) {
  abbrev_.shndx = abbrev_shndx < object->shnum() ? abbrev_shndx : 0;
}

void Dwarf_info_reader::load(Bytes* b, const char* name, bool with_relocs) {
  unsigned n = object_->shnum();
  for (unsigned i = 1; i < n && b->shndx == 0; ++i) {
    if (object_->do_section_header(i).sh_type != elf::SHT_PROGBITS) continue;
    if (is_named(object_->do_section_name(i), name)) b->shndx = i;
  }
  if (b->shndx == 0) return;
  Section_bytes bytes(object_, b->shndx);
  if (bytes.data() != nullptr) b->data.assign(bytes.data(), bytes.data() + bytes.size());
  if (with_relocs) b->relocs.read(object_, b->shndx);
}

void Dwarf_info_reader::report_corrupt_debug_info() const {
  link_warning(_("%s: corrupt debug info in %s"), object_->name().c_str(), section_name_.c_str());
}

const Dwarf_unit::Attribute* Dwarf_info_reader::find_attribute(const Dwarf_unit& u, unsigned entry,
                                                               uint32_t name) const {
  const Dwarf_unit::Entry& e = u.entries[entry];
  for (unsigned i = 0; i < e.attribute_count; ++i)
    if (u.attributes[e.first_attribute + i].name == name) return &u.attributes[e.first_attribute + i];
  return nullptr;
}

const char* Dwarf_info_reader::string_value(const Dwarf_unit& u, unsigned entry, uint32_t name) const {
  const Dwarf_unit::Attribute* a = find_attribute(u, entry, name);
  if (a == nullptr) return nullptr;
  const dwarf::Form_value& v = a->value;
  unsigned shndx;
  auto at = [](const Bytes& b, uint64_t offset) -> const char* {
    return dwarf::string_at(dwarf::Section{b.data.data(), b.data.size()}, offset);
  };
  switch (v.cls) {
    case dwarf::Value_class::string: return v.str;
    case dwarf::Value_class::strp: return at(str_, info_.relocs.value(a->field, v.u, &shndx));
    case dwarf::Value_class::line_strp: return at(line_str_, info_.relocs.value(a->field, v.u, &shndx));
    case dwarf::Value_class::strx: {
      unsigned size = u.header.offset_size;
      uint64_t index_at = u.str_offsets_base + v.u * size;
      if (index_at > str_offsets_.data.size() || size > str_offsets_.data.size() - index_at) return nullptr;
      uint64_t stored = elf::Byte_order{object_->is_big_endian()}.read(str_offsets_.data.data() + index_at, size);
      return at(str_, str_offsets_.relocs.value(index_at, stored, &shndx));
    }
    default: return nullptr;
  }
}

bool Dwarf_info_reader::unsigned_value(const Dwarf_unit& u, unsigned entry, uint32_t name,
                                       uint64_t* value) const {
  const Dwarf_unit::Attribute* a = find_attribute(u, entry, name);
  if (a == nullptr) return false;
  switch (a->value.cls) {
    case dwarf::Value_class::constant:
    case dwarf::Value_class::signed_constant:
    case dwarf::Value_class::flag:
    case dwarf::Value_class::signature:
    case dwarf::Value_class::sec_offset:
      *value = a->value.u;
      return true;
    default:
      return false;
  }
}

int64_t Dwarf_info_reader::signed_value(const Dwarf_unit& u, unsigned entry, uint32_t name,
                                        int64_t fallback) const {
  const Dwarf_unit::Attribute* a = find_attribute(u, entry, name);
  if (a == nullptr) return fallback;
  switch (a->value.cls) {
    case dwarf::Value_class::constant:
    case dwarf::Value_class::signed_constant:
    case dwarf::Value_class::flag:
      return static_cast<int64_t>(a->value.u);
    default:
      return fallback;
  }
}

bool Dwarf_info_reader::reference_value(const Dwarf_unit& u, unsigned entry, uint32_t name,
                                        uint64_t* offset) const {
  const Dwarf_unit::Attribute* a = find_attribute(u, entry, name);
  if (a == nullptr) return false;
  if (a->value.cls == dwarf::Value_class::unit_ref) {
    *offset = a->value.u;
    return true;
  }
  if (a->value.cls == dwarf::Value_class::info_ref) {
    unsigned shndx;
    uint64_t v = info_.relocs.value(a->field, a->value.u, &shndx);
    if (v < u.header.offset || v >= u.header.end) return false;
    *offset = v - u.header.offset;
    return true;
  }
  return false;
}

bool Dwarf_info_reader::indexed_address(const Dwarf_unit& u, uint64_t index, uint64_t* value,
                                        unsigned* shndx) const {
  unsigned size = u.header.address_size;
  if (size == 0 || size > 8) return false;
  uint64_t at = u.addr_base + index * size;
  if (at > addr_.data.size() || size > addr_.data.size() - at) return false;
  uint64_t stored = elf::Byte_order{object_->is_big_endian()}.read(addr_.data.data() + at, size);
  *value = addr_.relocs.value(at, stored, shndx);
  return true;
}

bool Dwarf_info_reader::address_value(const Dwarf_unit& u, unsigned entry, uint32_t name,
                                      uint64_t* value, unsigned* shndx) const {
  const Dwarf_unit::Attribute* a = find_attribute(u, entry, name);
  if (a == nullptr) return false;
  if (a->value.cls == dwarf::Value_class::address) {
    *value = info_.relocs.value(a->field, a->value.u, shndx);
    return true;
  }
  if (a->value.cls == dwarf::Value_class::addrx) return indexed_address(u, a->value.u, value, shndx);
  return false;
}

bool Dwarf_info_reader::entry_ranges(const Dwarf_unit& u, unsigned entry,
                                     std::vector<Dwarf_range_entry>* out) const {
  const elf::Byte_order order{object_->is_big_endian()};
  uint64_t low = 0;
  unsigned low_shndx = 0;
  bool has_low = address_value(u, entry, dwarf::DW_AT_low_pc, &low, &low_shndx);
  const Dwarf_unit::Attribute* ranges = find_attribute(u, entry, dwarf::DW_AT_ranges);
  if (ranges == nullptr) {
    if (!has_low) return false;
    uint64_t high = 0;
    unsigned high_shndx = low_shndx;
    if (!address_value(u, entry, dwarf::DW_AT_high_pc, &high, &high_shndx)) {
      const Dwarf_unit::Attribute* h = find_attribute(u, entry, dwarf::DW_AT_high_pc);
      if (h == nullptr) return false;
      high = low + h->value.u;
      high_shndx = low_shndx;
    }
    if (low == 0 && high == 0) return false;
    if (high_shndx != low_shndx) {
      link_warning(_("%s: DWARF info may be corrupt; low_pc and high_pc are in different sections"),
                   object_->name().c_str());
      return false;
    }
    out->push_back(Dwarf_range_entry{low_shndx, low, high});
    return true;
  }
  unsigned shndx = 0;
  uint64_t base = has_low ? low : 0;
  unsigned base_shndx = has_low ? low_shndx : 0;
  const unsigned asize = u.header.address_size;
  if (asize == 0 || asize > 8) return false;
  if (u.header.version < 5) {
    uint64_t offset = info_.relocs.value(ranges->field, ranges->value.u, &shndx);
    dwarf::Reader r(ranges_.data.data(), ranges_.data.size(), order);
    r.read_long_numbers_with(read_long_leb128);
    if (!r.seek(offset)) return false;
    const uint64_t all_ones = asize == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * asize)) - 1;
    while (r.ok()) {
      uint64_t start_at = r.offset();
      uint64_t start = r.fixed(asize);
      uint64_t end_at = r.offset();
      uint64_t end = r.fixed(asize);
      if (!r.ok()) return false;
      bool relocated = ranges_.relocs.at(start_at) != nullptr;
      if (start == 0 && end == 0 && !relocated) break;
      if (start == all_ones && !relocated) {
        base = ranges_.relocs.value(end_at, end, &base_shndx);
        continue;
      }
      unsigned s_shndx;
      start = ranges_.relocs.value(start_at, start, &s_shndx);
      unsigned e_shndx;
      end = ranges_.relocs.value(end_at, end, &e_shndx);
      if (s_shndx == 0) {
        start += base;
        end += base;
        s_shndx = base_shndx;
      }
      out->push_back(Dwarf_range_entry{s_shndx, start, end});
    }
    return true;
  }
  // Version 5 range lists.
  uint64_t offset;
  if (ranges->value.cls == dwarf::Value_class::rnglistx) {
    unsigned osize = u.header.offset_size;
    uint64_t at = u.rnglists_base + ranges->value.u * osize;
    if (at > rnglists_.data.size() || osize > rnglists_.data.size() - at) return false;
    offset = u.rnglists_base + order.read(rnglists_.data.data() + at, osize);
  } else {
    offset = info_.relocs.value(ranges->field, ranges->value.u, &shndx);
  }
  dwarf::Reader r(rnglists_.data.data(), rnglists_.data.size(), order);
  r.read_long_numbers_with(read_long_leb128);
  if (!r.seek(offset)) return false;
  while (r.ok()) {
    unsigned kind = r.u8();
    uint64_t a = 0, b = 0;
    unsigned a_shndx = 0, b_shndx = 0;
    auto address = [&](uint64_t* v, unsigned* sh) {
      uint64_t at = r.offset();
      uint64_t stored = r.fixed(asize);
      *v = rnglists_.relocs.value(at, stored, sh);
    };
    switch (kind) {
      case dwarf::DW_RLE_end_of_list: return r.ok();
      case dwarf::DW_RLE_base_addressx:
        if (!indexed_address(u, r.uleb(), &base, &base_shndx)) return false;
        break;
      case dwarf::DW_RLE_startx_endx:
        if (!indexed_address(u, r.uleb(), &a, &a_shndx) || !indexed_address(u, r.uleb(), &b, &b_shndx))
          return false;
        out->push_back(Dwarf_range_entry{a_shndx, a, b});
        break;
      case dwarf::DW_RLE_startx_length:
        if (!indexed_address(u, r.uleb(), &a, &a_shndx)) return false;
        b = a + r.uleb();
        out->push_back(Dwarf_range_entry{a_shndx, a, b});
        break;
      case dwarf::DW_RLE_offset_pair:
        a = base + r.uleb();
        b = base + r.uleb();
        out->push_back(Dwarf_range_entry{base_shndx, a, b});
        break;
      case dwarf::DW_RLE_base_address:
        address(&base, &base_shndx);
        break;
      case dwarf::DW_RLE_start_end:
        address(&a, &a_shndx);
        address(&b, &b_shndx);
        out->push_back(Dwarf_range_entry{a_shndx, a, b});
        break;
      case dwarf::DW_RLE_start_length:
        address(&a, &a_shndx);
        b = a + r.uleb();
        out->push_back(Dwarf_range_entry{a_shndx, a, b});
        break;
      default:
        return false;
    }
  }
  return false;
}

bool Dwarf_info_reader::read_unit(dwarf::Reader& r, Dwarf_unit* u) {
  const elf::Byte_order order{object_->is_big_endian()};
  if (dwarf::read_unit_header(r, &u->header, is_type_unit_) != dwarf::Header_status::ok) return false;
  const dwarf::Unit_header& h = u->header;
  // The abbreviation offset, as relocated.
  uint64_t abbrev_field = h.offset + (h.offset_size == 8 ? 12 : 4) + 2 + (h.version >= 5 ? 2 : 0);
  unsigned shndx;
  uint64_t abbrev_offset = info_.relocs.value(abbrev_field, h.abbrev_offset, &shndx);
  if (info_.relocs.in_use() && info_.relocs.at(abbrev_field) == nullptr) return false;
  dwarf::Abbrev_table table;
  if (!table.read(dwarf::Section{abbrev_.data.data(), abbrev_.data.size()}, abbrev_offset, order))
    return false;
  const unsigned char* base = info_.data.data();
  dwarf::Reader d(base + h.die_offset, base + h.end, order);
  d.read_long_numbers_with(read_long_leb128);
  dwarf::Form_context context{h.version, h.offset_size, h.address_size};
  std::vector<unsigned> parents;
  while (!d.at_end()) {
    uint64_t offset = static_cast<uint64_t>(d.pos() - base) - h.offset;
    uint64_t code = d.uleb();
    if (!d.ok()) return false;
    if (code == 0) {
      if (parents.empty()) continue;  // padding
      parents.pop_back();
      if (parents.empty()) break;
      continue;
    }
    const dwarf::Abbrev* a = table.find(code);
    if (a == nullptr) return false;
    Dwarf_unit::Entry e;
    e.offset = offset;
    e.tag = a->tag;
    e.parent = parents.empty() ? -1 : static_cast<int>(parents.back());
    e.first_attribute = static_cast<unsigned>(u->attributes.size());
    e.attribute_count = static_cast<unsigned>(a->attrs.size());
    for (const dwarf::Attr_spec& spec : a->attrs) {
      Dwarf_unit::Attribute attr;
      attr.name = spec.name;
      if (!dwarf::read_form(d, spec.form, context, spec.implicit_const, &attr.value)) return false;
      attr.field = static_cast<uint64_t>(attr.value.at - base);
      u->attributes.push_back(attr);
    }
    unsigned index = static_cast<unsigned>(u->entries.size());
    if (e.parent >= 0) u->entries[e.parent].children.push_back(index);
    u->by_offset.emplace(offset, index);
    u->entries.push_back(std::move(e));
    if (root_only_ && parents.empty()) break;
    if (a->children)
      parents.push_back(index);
    else if (parents.empty())
      break;  // a root without children
  }
  if (u->entries.empty()) return true;
  // The unit's bases for version 5's indexed forms.
  if (const Dwarf_unit::Attribute* b = find_attribute(*u, 0, dwarf::DW_AT_str_offsets_base))
    u->str_offsets_base = info_.relocs.value(b->field, b->value.u, &shndx);
  if (const Dwarf_unit::Attribute* b = find_attribute(*u, 0, dwarf::DW_AT_addr_base))
    u->addr_base = info_.relocs.value(b->field, b->value.u, &shndx);
  if (const Dwarf_unit::Attribute* b = find_attribute(*u, 0, dwarf::DW_AT_rnglists_base))
    u->rnglists_base = info_.relocs.value(b->field, b->value.u, &shndx);
  return true;
}

void Dwarf_info_reader::scan_units() {
  section_name_ = object_->do_section_name(shndx_);
  info_.shndx = shndx_;
  {
    Section_bytes bytes(object_, shndx_);
    if (bytes.data() == nullptr || bytes.size() == 0) return;
    info_.data.assign(bytes.data(), bytes.data() + bytes.size());
  }
  if (!info_.relocs.read(object_, shndx_)) return;
  load(&abbrev_, ".debug_abbrev", false);
  load(&str_, ".debug_str", false);
  load(&line_str_, ".debug_line_str", false);
  load(&str_offsets_, ".debug_str_offsets", true);
  load(&addr_, ".debug_addr", true);
  load(&ranges_, ".debug_ranges", true);
  load(&rnglists_, ".debug_rnglists", true);
  Relobj* relobj = object_->as_relobj();
  uint64_t section_offset = relobj != nullptr && shndx_ < relobj->output_section_count()
                               ? relobj->output_section_offset(shndx_)
                               : 0;
  if (section_offset == invalid_address) section_offset = 0;
  dwarf::Reader r(info_.data.data(), info_.data.size(), elf::Byte_order{object_->is_big_endian()});
  r.read_long_numbers_with(read_long_leb128);
  const elf::Byte_order order{object_->is_big_endian()};
  while (!r.at_end()) {
    // A unit of length 0 (zero padding) holds nothing.
    if (r.left() >= 4 && order.read(r.pos(), 4) == 0) {
      r.skip(4);
      continue;
    }
    Dwarf_unit u;
    uint64_t start = r.offset();
    if (!read_unit(r, &u)) {
      report_corrupt_debug_info();
      return;
    }
    if (!u.entries.empty() && u.entries[0].tag != 0) {
      uint64_t length = u.header.end - start;
      bool type_unit = is_type_unit_ || u.header.unit_type == dwarf::DW_UT_type ||
                       u.header.unit_type == dwarf::DW_UT_split_type;
      if (type_unit)
        on_type_unit(section_offset + start, length, u.header.type_offset, u.header.signature, u);
      else
        on_compilation_unit(section_offset + start, length, u);
    }
    if (!r.seek(u.header.end)) return;
  }
}

template class Sized_dwarf_line_info<32, false>;
template class Sized_dwarf_line_info<32, true>;
template class Sized_dwarf_line_info<64, false>;
template class Sized_dwarf_line_info<64, true>;

}  // namespace vantor
