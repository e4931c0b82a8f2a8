// Reading split-DWARF objects, input packages and executables, and checking
// a package against the units an executable names.
#include <errno.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "diagnostics.h"
#include "elf/byteorder.h"
#include "elf/section_bytes.h"
#include "support/alloc.h"
#include "vobb.h"

namespace vantor {

namespace {

// The part of a debug section's name after ".debug_" or ".zdebug_", or
// null for other names.
const char* debug_name_rest(const std::string& name) {
  // The result points into name, so it is good only while the caller's string lives. For
  // .zdebug_info.dwo it is info.dwo.
  if (name.compare(0, 7, ".debug_") == 0) return name.c_str() + 7;
  if (name.compare(0, 8, ".zdebug_") == 0) return name.c_str() + 8;
  return nullptr;
}

using elf::Section_bytes;

// The package releases such copies with free, hence xmalloc. At least one byte is asked for, so
// that an empty input still allocates.
unsigned char* copy_bytes(const unsigned char* p, uint64_t n) {
  unsigned char* out = static_cast<unsigned char*>(xmalloc(n == 0 ? 1 : n));
  if (n != 0) memcpy(out, p, n);
  return out;
}

// Adds the units of one unit section to the package.
class Unit_reader : public Dwarf_info_reader {
 public:
  Unit_reader(bool is_type_units, Object* object, unsigned shndx, unsigned abbrev_shndx)
      : Dwarf_info_reader(is_type_units, object, shndx, abbrev_shndx) {
    set_root_only();
  }
  // spans holds the output places of the file's shared sections. Just the pointer is kept, so the
  // array must last until scan_units has run the callbacks below.
  void read_units(Package_output_file* package, const Section_span* spans) {
    package_ = package;
    spans_ = spans;
    scan_units();
  }

 protected:
  void on_compilation_unit(uint64_t, uint64_t length, const Dwarf_unit& u) override {
    // Before DWARF 5 the id is an attribute of the unit's first entry; a unit that lacks it is
    // filed under id 0.
    auto set = std::make_unique<Unit_section_set>();
    // DWARF 5 carries the id in the unit header.
    if (u.header.version >= 5)
      set->signature = u.header.signature;
    else if (!unsigned_value(u, 0, dwarf::DW_AT_ZOV_dwo_id, &set->signature))
      set->signature = 0;
    // The units of one file share its abbreviations, lines and other such sections, so they all
    // get the same spans from DW_SECT_ABBREV upward. What differs between them is the span of the
    // unit itself.
    for (unsigned c = DW_SECT_ABBREV; c <= DW_SECT_MAX; ++c) set->spans[c] = spans_[c];
    // For this column the bytes are written or copied inside the call, so a pointer into the input
    // section will do.
    uint32_t at = package_->add_contribution(DW_SECT_INFO, unit_section_bytes() + u.header.offset,
                                             static_cast<uint32_t>(length), 1);
    set->spans[DW_SECT_INFO] = Section_span{at, static_cast<uint32_t>(length)};
    package_->add_cu_set(std::move(set));
  }
  void on_type_unit(uint64_t, uint64_t length, uint64_t, uint64_t signature,
                    const Dwarf_unit& u) override {
    // The same type can turn up in many inputs. Asking before any bytes are added means that a
    // repeat costs no space, and a miss leaves the free slot ready for add_tu_set below.
    if (package_->lookup_type_unit(signature)) return;
    auto set = std::make_unique<Unit_section_set>();
    set->signature = signature;
    for (unsigned c = DW_SECT_ABBREV; c <= DW_SECT_MAX; ++c) set->spans[c] = spans_[c];
    // DWARF 5 type units stay among the compilation units' section.
    unsigned column = u.header.version >= 5 ? DW_SECT_INFO : DW_SECT_TYPES;
    const unsigned char* bytes = unit_section_bytes() + u.header.offset;
    uint32_t at;
    // The types column keeps its buffer until finalize and then frees it, so it needs a copy of
    // its own, unlike the info column.
    if (column == DW_SECT_INFO)
      at = package_->add_contribution(column, bytes, static_cast<uint32_t>(length), 1);
    else
      at = package_->add_contribution(column, copy_bytes(bytes, length),
                                      static_cast<uint32_t>(length), 1);
    set->spans[column] = Section_span{at, static_cast<uint32_t>(length)};
    package_->add_tu_set(std::move(set));
  }

 private:
  Package_output_file* package_ = nullptr;
  const Section_span* spans_ = nullptr;
};

// Gathers the split-DWARF files that an executable's skeleton units name.
class Dwo_name_info_reader : public Dwarf_info_reader {
 public:
  Dwo_name_info_reader(Object* object, unsigned shndx, unsigned abbrev_shndx,
                       Split_unit_list* list)
      : Dwarf_info_reader(false, object, shndx, abbrev_shndx), list_(list) {
    set_root_only();
  }

 protected:
  void on_compilation_unit(uint64_t, uint64_t, const Dwarf_unit& u) override {
    const char* name = string_value(u, 0, dwarf::DW_AT_ZOV_dwo_name);
    if (name == nullptr) name = string_value(u, 0, dwarf::DW_AT_dwo_name);
    // Skeleton units name their file by one of the two attributes. A unit with neither has no
    // split file and adds nothing to the list.
    if (name == nullptr) return;
    uint64_t id = 0;
    if (u.header.version >= 5)
      id = u.header.signature;
    else if (!unsigned_value(u, 0, dwarf::DW_AT_ZOV_dwo_id, &id))
      id = 0;
    list_->push_back(Split_unit_entry{id, name});
  }

 private:
  Split_unit_list* list_;
};

}  // namespace

// ------------------------------------------------------------ the object

template <int size, bool big>
void Sized_relobj_dwo<size, big>::setup() {
  this->load_section_count();
  unsigned n = this->shnum();
  if (n == 0) return;
  tessra::Elf_reader<size, big>& reader = this->elf_reader();
  unsigned strndx = reader.shstrndx();
  if (strndx >= n) {
    this->report_error(_("bad shstrndx: %u >= %u"), strndx, n);
    return;
  }
  elf::Shdr names = reader.section_header(strndx);
  if (names.sh_type != elf::SHT_STRTAB)
    this->report_error(_("section name section has wrong type: %u"),
                       static_cast<unsigned>(names.sh_type));
  if (names.sh_size >= (uint64_t{1} << 32))
    link_fatal(_("%s: section name table of 4 GiB or more"), this->name().c_str());
  uint64_t names_size = 0;
  const unsigned char* name_bytes = reader.section_contents_view(strndx, &names_size, true);
  if (name_bytes == nullptr) return;
  const unsigned char* headers = this->input_file()->file().view_bytes(
      0, reader.shoff(), uint64_t{n} * elf::Sizes<size>::shdr, true, true);
  // Names past the last terminator are reported where they are read.
  size_t terminated = names_size;
  while (terminated > 0 && name_bytes[terminated - 1] != 0) --terminated;
  // The length passed on ends at the last null byte, so that a name within it cannot run past the
  // end: for the bytes a, b, 0, c it is 3.
  Compressed_section_table* table = build_compressed_section_table(
      this, headers, n, reinterpret_cast<const char*>(name_bytes), terminated, true);
  if (table->empty())
    delete table;
  else
    this->set_compressed_sections(table);
}

template class Sized_relobj_dwo<32, false>;
template class Sized_relobj_dwo<32, true>;
template class Sized_relobj_dwo<64, false>;
template class Sized_relobj_dwo<64, true>;

// ------------------------------------------------------------ the files

Split_unit_file::~Split_unit_file() {
  // The object was built on the input file and goes before it. The lock is given back while the
  // file still exists.
  object_.reset();
  if (input_ != nullptr && input_->file().is_locked()) input_->file().unlock_file(&task_);
  input_.reset();
}

template <int size, bool big>
Relobj* Split_unit_file::make_dwo(const unsigned char* ident, unsigned* machine) {
  elf::Ehdr ehdr = elf::Records<size, big>::ehdr(ident);
  *machine = ehdr.e_machine;
  auto* object = new Sized_relobj_dwo<size, big>(name_, input_.get(), ehdr);
  object->setup();
  return object;
}

Relobj* Split_unit_file::make_object(Package_output_file* package) {
  input_ = std::make_unique<Input_file>(name_.c_str());
  File_read& file = input_->file();
  if (!file.open(&task_, name_)) {
    if (errno != ENOENT) link_error(_("cannot open %s: %s"), name_.c_str(), strerror(errno));
    link_fatal(_("%s: can't open"), name_.c_str());
  }
  uint64_t n = std::min<uint64_t>(file.filesize(), 64);
  // 64 bytes are enough for the header of either class. A shorter file leaves zeros at the end,
  // and its length is tested again once the class is known: 60 bytes are enough for a 32-bit
  // header of 52 but not for a 64-bit one of 64.
  unsigned char ident[64] = {};
  if (n != 0) memcpy(ident, file.view_bytes(0, 0, n, true, false), n);
  if (n < 4 || memcmp(ident, "\177ELF", 4) != 0)
    link_fatal(_("%s: not an ELF object file"), name_.c_str());
  int size = 0;
  bool big = false;
  std::string error;
  if (!tessra::check_elf_header(ident, n, &size, &big, &error))
    link_fatal("%s: %s", name_.c_str(), error.c_str());
  uint64_t ehdr_size = size == 32 ? 52 : 64;
  if (n < ehdr_size) link_fatal(_("%s: file is too short for its ELF header"), name_.c_str());
  unsigned machine = 0;
  if (size == 32)
    object_.reset(big ? make_dwo<32, true>(ident, &machine) : make_dwo<32, false>(ident, &machine));
  else
    object_.reset(big ? make_dwo<64, true>(ident, &machine) : make_dwo<64, false>(ident, &machine));
  // The first input sets the target of the output. Executables and packages under verification
  // come with a null package and leave it alone.
  if (package != nullptr && !package->has_identity())
    package->record_target_info(machine, size, big);
  copy_cache_.assign(object_->shnum(), Section_span{});
  return object_.get();
}

// Section number 0 means absent in the result, as ELF reserves it for the null section. When a
// name occurs twice the last section counts, except for types.dwo, whose sections are all gathered
// because an object may hold several.
void Split_unit_file::classify(Dwo_sections* s, bool executable) {
  Relobj* o = object_.get();
  for (unsigned i = 1; i < o->shnum(); ++i) {
    if (o->do_section_type(i) != elf::SHT_PROGBITS) continue;
    std::string name = o->do_section_name(i);
    const char* rest = debug_name_rest(name);
    if (rest == nullptr) continue;
    if (executable) {
      if (strcmp(rest, "info") == 0)
        s->by_column[DW_SECT_INFO] = i;
      else if (strcmp(rest, "abbrev") == 0)
        s->by_column[DW_SECT_ABBREV] = i;
      continue;
    }
    static const struct {
      const char* rest;
      unsigned column;
    } columns[] = {{"info.dwo", DW_SECT_INFO},     {"abbrev.dwo", DW_SECT_ABBREV},
                   {"line.dwo", DW_SECT_LINE},     {"loc.dwo", DW_SECT_LOC},
                   {"str_offsets.dwo", DW_SECT_STR_OFFSETS},
                   {"macinfo.dwo", DW_SECT_MACINFO}, {"macro.dwo", DW_SECT_MACRO}};
    bool known = false;
    for (const auto& c : columns)
      if (strcmp(rest, c.rest) == 0) {
        s->by_column[c.column] = i;
        known = true;
      }
    if (known) continue;
    if (strcmp(rest, "types.dwo") == 0)
      s->types.push_back(i);
    else if (strcmp(rest, "str.dwo") == 0)
      s->str = i;
    else if (strcmp(rest, "cu_index") == 0)
      s->cu_index = i;
    else if (strcmp(rest, "tu_index") == 0)
      s->tu_index = i;
    else if (strcmp(rest, "loclists.dwo") == 0)
      s->loclists = i;
    else if (strcmp(rest, "rnglists.dwo") == 0)
      s->rnglists = i;
  }
}

// Whether the first unit of the unit section is of DWARF 5.
bool Split_unit_file::units_are_version5(unsigned info_shndx) {
  if (info_shndx == 0) return false;
  Section_bytes info(object_.get(), info_shndx);
  if (info.size() < 6) return false;
  elf::Byte_order order{object_->is_big_endian()};
  // The version follows the initial length, which takes 4 bytes, or 12 in the 64-bit format,
  // marked by 0xffffffff. The first unit speaks for the whole file.
  unsigned at = order.r32(info.data()) == 0xffffffff ? 12 : 4;
  return info.size() >= at + 2 && order.r16(info.data() + at) >= 5;
}

// Takes one input into the package. The version test and the string section come before any
// section is copied, since remap_str_offsets works from str_offsets_have_headers_ and str_map_.
void Split_unit_file::read(Package_output_file* package) {
  make_object(package);
  Dwo_sections s;
  classify(&s, false);
  str_offsets_have_headers_ = units_are_version5(s.by_column[DW_SECT_INFO]);
  // Location and range lists of DWARF 5 have no column in a version 2
  // index: refuse them rather than lose them.
  if (s.loclists != 0 || s.rnglists != 0)
    link_fatal(_("%s: section %s has no column in a version 2 unit index"), name_.c_str(),
               object_->do_section_name(s.loclists != 0 ? s.loclists : s.rnglists).c_str());
  read_string_section(package, s.str);
  // An index marks the input as a package itself: its units are then taken through the index rows
  // and not by scanning the unit sections.
  if (s.cu_index != 0 || s.tu_index != 0) {
    if (s.cu_index != 0) read_unit_index(s.cu_index, s, package, false);
    if (s.tu_index != 0) {
      // Offsets in the TU index count from the start of a single types section, so with two of
      // them they would be ambiguous.
      if (s.types.size() > 1)
        link_fatal(_("%s: .vobb file must have no more than one .debug_types.dwo section"),
                   name_.c_str());
      read_unit_index(s.tu_index, s, package, true);
    }
    return;
  }
  if (s.by_column[DW_SECT_INFO] != 0) add_unit_set(package, s, 0, false);
  for (unsigned t : s.types) add_unit_set(package, s, t, true);
}

void Split_unit_file::add_unit_set(Package_output_file* package, const Dwo_sections& s,
                                   unsigned types_shndx, bool is_type_units) {
  unsigned unit_shndx = is_type_units ? types_shndx : s.by_column[DW_SECT_INFO];
  vantor_assert(unit_shndx != 0);
  unsigned abbrev = s.by_column[DW_SECT_ABBREV];
  if (abbrev == 0) link_fatal(_("%s: no .debug_abbrev.dwo section found"), name_.c_str());
  // Filled before the units are read, because their index rows refer to these places in the
  // output. When a file has several unit sections, later calls get the spans of the first copy
  // from copy_section.
  Section_span spans[DW_SECT_MAX + 1];
  for (unsigned c = DW_SECT_ABBREV; c <= DW_SECT_MAX; ++c)
    if (s.by_column[c] != 0) spans[c] = copy_section(package, s.by_column[c], c);
  Unit_reader reader(is_type_units, object_.get(), unit_shndx, abbrev);
  reader.read_units(package, spans);
}

Section_span Split_unit_file::copy_section(Package_output_file* package, unsigned shndx,
                                           unsigned column) {
  vantor_assert(shndx < copy_cache_.size());
  // Size 0 marks a section not copied so far. An empty one is therefore handled again on each
  // call, which adds no bytes.
  if (copy_cache_[shndx].size != 0) return copy_cache_[shndx];
  Section_bytes contents(object_.get(), shndx);
  if (contents.size() > UINT32_MAX)
    link_fatal(_("%s: section %s is 4 GiB or more"), name_.c_str(),
               object_->do_section_name(shndx).c_str());
  uint32_t length = static_cast<uint32_t>(contents.size());
  // Either way the package gets a buffer that it will free after writing. Rewritten string offsets
  // keep the length of the input, so places within the section stay valid for the index.
  unsigned char* bytes = column == DW_SECT_STR_OFFSETS
                             ? remap_str_offsets(contents.data(), contents.size())
                             : contents.release_copy();
  uint32_t offset = package->add_contribution(column, bytes, length, 1);
  copy_cache_[shndx] = Section_span{offset, length};
  return copy_cache_[shndx];
}

// Puts the strings into the package's merged pool and notes pairs of old and new offset in
// str_map_, in rising order of the old one. For the bytes a, 0, b, c, 0 the old offsets are 0 and
// 2, and the end entry has 5.
void Split_unit_file::read_string_section(Package_output_file* package, unsigned shndx) {
  Section_bytes contents(object_.get(), shndx);
  const char* p = reinterpret_cast<const char*>(contents.data());
  uint64_t n = contents.size();
  str_map_.clear();
  if (n > UINT32_MAX)
    link_fatal(_("%s: section %s is 4 GiB or more"), name_.c_str(),
               object_->do_section_name(shndx).c_str());
  // The loop below relies on a null at the end: without it strlen would run past the section.
  if (n != 0 && p[n - 1] != 0)
    link_fatal(_("%s: last entry in string section '%s' is not null terminated"), name_.c_str(),
               object_->do_section_name(shndx).c_str());
  size_t count = 0;
  for (uint64_t i = 0; i < n; ++i) count += p[i] == 0;
  str_map_.reserve(count + 1);
  for (uint64_t o = 0; o < n;) {
    size_t len = strlen(p + o);
    str_map_.emplace_back(static_cast<uint32_t>(o), package->add_string(p + o, len));
    o += len + 1;
  }
  // Gives the offset at the very end an entry of its own, so that it is not counted as part of the
  // last string.
  str_map_.emplace_back(static_cast<uint32_t>(n), 0);
}

uint32_t Split_unit_file::remap_str_offset(uint32_t v) const {
  auto it = std::lower_bound(str_map_.begin(), str_map_.end(), v,
                             [](const std::pair<uint32_t, uint32_t>& e, uint32_t key) {
                               return static_cast<int32_t>(e.first) < static_cast<int32_t>(key);
                             });
  if (it != str_map_.end() && it->first == v) return it->second;
  if (it == str_map_.begin()) return 0;
  --it;
  // An offset into the middle of a string keeps its distance from the start: with entries (0, 40)
  // and (2, 50), old offset 3 becomes 50 + 1 = 51.
  return it->second + (v - it->first);
}

unsigned char* Split_unit_file::remap_str_offsets(const unsigned char* contents, uint64_t length) {
  if (length % 4 != 0)
    link_fatal(_("%s: .debug_str_offsets.dwo section size not a multiple of 4"), name_.c_str());
  unsigned char* out = static_cast<unsigned char*>(xmalloc(length == 0 ? 1 : length));
  elf::Byte_order order{object_->is_big_endian()};
  uint64_t i = 0;
  // Before DWARF 5 the section is a bare array of offsets, done in one turn of this loop. With
  // headers there may be several tables in a row, and each turn handles one of them.
  while (i < length) {
    uint64_t end = length;
    if (str_offsets_have_headers_) {
      // A DWARF 5 table: unit length, version and padding, then offsets.
      // 64-bit tables hold 8-byte offsets, which a version 2 index cannot
      // describe either: they are refused.
      if (length - i < 8) link_fatal(_("%s: .debug_str_offsets.dwo is corrupt"), name_.c_str());
      uint32_t unit = order.r32(contents + i);
      if (unit == 0xffffffff)
        link_fatal(_("%s: 64-bit .debug_str_offsets.dwo is not supported"), name_.c_str());
      // unit counts the bytes after the length field: at least the 4 of version and padding, and
      // no more than are left. The test above ensures 8 bytes, so the subtraction cannot wrap.
      if (unit < 4 || unit % 4 != 0 || unit > length - i - 4)
        link_fatal(_("%s: .debug_str_offsets.dwo is corrupt"), name_.c_str());
      memcpy(out + i, contents + i, 8);
      // The header is copied unchanged. With unit 12 the table ends 16 bytes on, and after the
      // 8-byte header two offsets remain.
      end = i + 4 + unit;
      i += 8;
    }
    for (; i < end; i += 4) order.w32(out + i, remap_str_offset(order.r32(contents + i)));
  }
  return out;
}

// ------------------------------------------------------------ unit indexes

void Split_unit_file::read_unit_index(unsigned shndx, const Dwo_sections& s,
                                      Package_output_file* package, bool is_type_index) {
  if (object_->is_big_endian())
    sized_read_unit_index<true>(shndx, s, package, is_type_index);
  else
    sized_read_unit_index<false>(shndx, s, package, is_type_index);
}

template <bool big>
void Split_unit_file::sized_read_unit_index(unsigned shndx, const Dwo_sections& s,
                                            Package_output_file* package, bool is_type_index) {
  using E = elf::Endian<big>;
  vantor_assert(shndx != 0);
  std::string section_name = object_->do_section_name(shndx);
  Section_bytes index(object_.get(), shndx);
  const unsigned char* p = index.data();
  uint64_t n = index.size();
  if (n < 16)
    link_fatal(_("%s: section %s is corrupt"), name_.c_str(), section_name.c_str());
  uint32_t version = E::r32(p);
  if (version != 2)
    link_fatal(_("%s: section %s has unsupported version number %d"), name_.c_str(),
               section_name.c_str(), static_cast<int>(version));
  uint64_t ncols = E::r32(p + 4), nunits = E::r32(p + 8), nslots = E::r32(p + 12);
  if (ncols == 0 || nunits == 0) return;
  if (16 + 12 * nslots + 4 * ncols + 8 * ncols * nunits > n || nunits > nslots ||
      (nslots & (nslots - 1)) != 0)
    link_fatal(_("%s: section %s is corrupt"), name_.c_str(), section_name.c_str());
  // After the 16-byte header come signatures and row numbers by slot, the column ids, then an
  // offset table and a size table with ncols cells per unit. Package_output_file::write_index
  // produces the same layout.
  const unsigned char* signatures = p + 16;
  const unsigned char* rows = signatures + 8 * nslots;
  const unsigned char* header = rows + 4 * nslots;
  const unsigned char* offsets = header + 4 * ncols;
  const unsigned char* sizes = offsets + 4 * ncols * nunits;
  // The column holding the units themselves: types for a TU index, unless
  // its type units (DWARF 5) are among the compilation units.
  unsigned primary = DW_SECT_INFO;
  if (is_type_index) {
    primary = DW_SECT_TYPES;
    bool has_types = false, has_info = false;
    for (uint64_t c = 0; c < ncols; ++c) {
      uint32_t id = E::r32(header + 4 * c);
      has_types |= id == DW_SECT_TYPES;
      has_info |= id == DW_SECT_INFO;
    }
    if (!has_types && has_info) primary = DW_SECT_INFO;
  }
  for (uint64_t c = 0; c < ncols; ++c) {
    uint32_t id = E::r32(header + 4 * c);
    // The id is used as an index into spans, copied and by_column later on, so its range is
    // checked first. A repeated id would let one cell overwrite another.
    if (id == 0 || id > DW_SECT_MAX)
      link_fatal(_("%s: section %s has unknown column id %u"), name_.c_str(),
                 section_name.c_str(), id);
    for (uint64_t d = 0; d < c; ++d)
      if (E::r32(header + 4 * d) == id)
        link_fatal(_("%s: section %s is corrupt"), name_.c_str(), section_name.c_str());
  }
  unsigned primary_shndx = primary == DW_SECT_TYPES
                               ? (s.types.empty() ? 0 : s.types.front())
                               : s.by_column[DW_SECT_INFO];
  if (primary_shndx == 0)
    link_fatal(_("%s: section %s lists units but the package has no %s section"), name_.c_str(),
               section_name.c_str(), Package_output_file::get_dwarf_section_name(primary));
  // These sections are copied whole, and the rows are shifted to match. The units are taken one by
  // one instead, so that types already in the package can be left out.
  Section_span copied[DW_SECT_MAX + 1];
  for (unsigned c = DW_SECT_ABBREV; c <= DW_SECT_MAX; ++c)
    if (s.by_column[c] != 0) copied[c] = copy_section(package, s.by_column[c], c);
  Section_bytes units(object_.get(), primary_shndx);
  for (uint64_t slot = 0; slot < nslots; ++slot) {
    uint32_t r = E::r32(rows + 4 * slot);
    // Row numbers count from 1, so 0 is a free slot and nunits is the last valid row.
    if (r == 0) continue;
    if (r > nunits)
      link_fatal(_("%s: section %s is corrupt"), name_.c_str(), section_name.c_str());
    uint64_t g = E::r64(signatures + 8 * slot);
    if (is_type_index && package->lookup_type_unit(g)) continue;
    auto set = std::make_unique<Unit_section_set>();
    set->signature = g;
    for (uint64_t c = 0; c < ncols; ++c) {
      uint32_t id = E::r32(header + 4 * c);
      // Cells lie row by row: with 4 columns, row 3 and c = 1 give cell 2 * 4 + 1 = 9, at byte 36.
      uint64_t cell = 4 * ((r - 1) * ncols + c);
      uint32_t off = E::r32(offsets + cell), size = E::r32(sizes + cell);
      // Every contribution must lie inside its section of the input.
      uint64_t limit = id == primary ? units.size()
                       : s.by_column[id] != 0 ? copied[id].size
                                              : 0;
      // Written so that off + size is not formed and cannot wrap. A column whose section is absent
      // has limit 0 and may not claim bytes.
      if (size != 0 && (off > limit || size > limit - off))
        link_fatal(_("%s: section %s is corrupt"), name_.c_str(), section_name.c_str());
      // The unit's own offset still refers to the input until the unit is added below. Other
      // columns are moved by the place of their copy: offset 200 in a section copied to 5000
      // becomes 5200.
      if (id == primary || size == 0)
        set->spans[id] = Section_span{off, size};
      else
        set->spans[id] = Section_span{copied[id].offset + off, size};
    }
    Section_span& unit = set->spans[primary];
    // This also covers an index that has no column for the units, as the span then stays empty.
    if (unit.size == 0) continue;
    const unsigned char* bytes = units.data() + unit.offset;
    if (primary == DW_SECT_TYPES)
      unit.offset = package->add_contribution(primary, copy_bytes(bytes, unit.size), unit.size, 1);
    else
      unit.offset = package->add_contribution(primary, bytes, unit.size, 1);
    if (is_type_index)
      package->add_tu_set(std::move(set));
    else
      package->add_cu_set(std::move(set));
  }
}

// ------------------------------------------------------------ executables

void Split_unit_file::read_executable(Split_unit_list* list) {
  make_object(nullptr);
  if (object_->shnum() <= 1) return;
  Dwo_sections s;
  classify(&s, true);
  // An executable without debug information names no split files, which is no error; the list
  // keeps what it already holds.
  if (s.by_column[DW_SECT_INFO] == 0) return;
  Dwo_name_info_reader reader(object_.get(), s.by_column[DW_SECT_INFO],
                              s.by_column[DW_SECT_ABBREV], list);
  reader.scan_units();
}

// ------------------------------------------------------------ verification

bool Split_unit_file::verify(const Split_unit_list& list) {
  make_object(nullptr);
  unsigned cu_index = 0;
  for (unsigned i = 1; i < object_->shnum(); ++i) {
    if (object_->do_section_type(i) != elf::SHT_PROGBITS) continue;
    std::string name = object_->do_section_name(i);
    const char* rest = debug_name_rest(name);
    if (rest != nullptr && strcmp(rest, "cu_index") == 0) cu_index = i;
  }
  if (cu_index == 0) link_fatal(_("%s: no .debug_cu_index section found"), name_.c_str());
  return object_->is_big_endian() ? sized_verify_dwo_list<true>(cu_index, list)
                                  : sized_verify_dwo_list<false>(cu_index, list);
}

template <bool big>
bool Split_unit_file::sized_verify_dwo_list(unsigned shndx, const Split_unit_list& list) {
  using E = elf::Endian<big>;
  vantor_assert(shndx != 0);
  std::string section_name = object_->do_section_name(shndx);
  Section_bytes index(object_.get(), shndx);
  const unsigned char* p = index.data();
  uint64_t n = index.size();
  if (n < 16) link_fatal(_("%s: section %s is corrupt"), name_.c_str(), section_name.c_str());
  uint32_t version = E::r32(p);
  if (version != 2)
    link_fatal(_("%s: section %s has unsupported version number %d"), name_.c_str(),
               section_name.c_str(), static_cast<int>(version));
  uint64_t ncols = E::r32(p + 4), nunits = E::r32(p + 8), nslots = E::r32(p + 12);
  if (ncols == 0 || nunits == 0) return true;
  // A slot count that is no power of two, or a full table, would make the
  // probe run forever.
  if (16 + 12 * nslots + 4 * ncols + 8 * ncols * nunits > n || nunits > nslots ||
      (nslots & (nslots - 1)) != 0)
    link_fatal(_("%s: section %s is corrupt"), name_.c_str(), section_name.c_str());
  const unsigned char* signatures = p + 16;
  const unsigned char* rows = signatures + 8 * nslots;
  uint32_t mask = static_cast<uint32_t>(nslots - 1);
  int missing = 0;
  for (const Split_unit_entry& e : list) {
    // Has to follow the same probe sequence as Package_index::probe, or entries would not be
    // found. With 16 slots, id 0x500000023 starts at slot 3 with stride 5 and goes on to 8, 13 and
    // 2.
    uint32_t slot = static_cast<uint32_t>(e.dwo_id) & mask;
    uint32_t step = (static_cast<uint32_t>(e.dwo_id >> 32) & mask) | 1;
    // Limits the walk to nslots slots, so that it ends even when all of them are used.
    uint64_t probes = 0;
    while (E::r32(rows + 4 * slot) != 0 && E::r64(signatures + 8 * slot) != e.dwo_id &&
           ++probes < nslots)
      slot = (slot + step) & mask;
    // The loop stops at a free slot, at the id, or when the probes run out; only a used slot that
    // holds the id counts as found.
    if (E::r32(rows + 4 * slot) == 0 || E::r64(signatures + 8 * slot) != e.dwo_id) {
      printf("missing .dwo file: %016llx %s\n", static_cast<unsigned long long>(e.dwo_id),
             e.dwo_name.c_str());
      ++missing;
    }
  }
  link_info(_("Found %d missing .dwo files"), missing);
  return missing == 0;
}

}  // namespace vantor
