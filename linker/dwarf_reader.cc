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
#include "object.h"
#include "parameters.h"

namespace vantor {

namespace {

// The bytes of a section, decompressed when need be, freed with the holder.
class Section_bytes {
 public:
  // Section 0 means the object has no such section and gives null with size 0, the same as bytes
  // that could not be read.
  Section_bytes(Object* object, unsigned shndx) {
    if (shndx != 0) data_ = object->uncompressed_section_bytes(shndx, &size_, &is_new_);
    if (data_ == nullptr) size_ = 0;
  }
  ~Section_bytes() {
    if (is_new_) free(const_cast<unsigned char*>(data_));
  }
  // A copy would free the same buffer twice.
  Section_bytes(const Section_bytes&) = delete;
  Section_bytes& operator=(const Section_bytes&) = delete;
  const unsigned char* data() const { return data_; }
  uint64_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  uint64_t size_ = 0;
  bool is_new_ = false;
};

// For ".zdebug_line" against ".debug_line", both sides are compared from "debug_line" on: two
// characters are dropped from the name and one from the plain spelling.
bool is_named(const std::string& name, const char* plain) {
  // ".debug_x" or its compressed spelling ".zdebug_x".
  return name == plain || (name.size() > 2 && name[1] == 'z' && name.compare(2, std::string::npos, plain + 1) == 0);
}

}  // namespace

// Finds the sections, builds the relocation map, then reads the line programs. The map has to be
// complete first, because both set-address operands and string offsets are looked up in it.
// data_valid_ is set just before the programs are read, so the early returns leave a reader that
// answers with an empty string. read_shndx limits the rows kept to one code section, and ~0u keeps
// those of every section.
template <int size, bool big>
Sized_dwarf_line_info<size, big>::Sized_dwarf_line_info(Object* object, unsigned read_shndx) {
  unsigned n = object->shnum();
  unsigned line_shndx = 0, line_str_shndx = 0, str_shndx = 0, reloc_shndx = 0, symtab_shndx = 0;
  for (unsigned i = 1; i < n; ++i) {
    elf::Shdr h = object->do_section_header(i);
    if (h.sh_type == elf::SHT_SYMTAB && symtab_shndx == 0) symtab_shndx = i;
    if (h.sh_type != elf::SHT_PROGBITS) continue;
    std::string name = object->do_section_name(i);
    if (line_shndx == 0 && is_named(name, ".debug_line")) line_shndx = i;
    else if (line_str_shndx == 0 && is_named(name, ".debug_line_str")) line_str_shndx = i;
    else if (str_shndx == 0 && is_named(name, ".debug_str")) str_shndx = i;
  }
  if (line_shndx == 0) return;
  for (unsigned i = 1; i < n && reloc_shndx == 0; ++i) {
    elf::Shdr h = object->do_section_header(i);
    // sh_info of a relocation section is the index of the section it applies to.
    if ((h.sh_type == elf::SHT_REL || h.sh_type == elf::SHT_RELA) && h.sh_info == line_shndx) {
      reloc_shndx = i;
      rel_ = h.sh_type == elf::SHT_REL;
    }
  }
  if (reloc_shndx != 0) {
    // Relocations without a symbol table cannot be placed, and unplaced addresses would give wrong
    // lines, so the object is left without a table.
    if (symtab_shndx == 0) return;
    uint64_t symtab_size = 0, relocs_size = 0;
    const unsigned char* symtab = object->section_bytes(symtab_shndx, &symtab_size, false);
    // The symbols are copied before section_bytes() is called again, so the loop does not depend
    // on the first pointer outlasting that call.
    std::vector<unsigned char> symbols(symtab, symtab + (symtab == nullptr ? 0 : symtab_size));
    const unsigned char* relocs = object->section_bytes(reloc_shndx, &relocs_size, false);
    bool rela = !rel_;
    uint64_t entsize = rela ? elf::Sizes<size>::rela : elf::Sizes<size>::rel;
    uint64_t nsyms = symbols.size() / elf::Sizes<size>::sym;
    // A partial entry at the end is ignored: with 24-byte entries and 50 bytes, the entries at 0
    // and 24 are read and the last 2 bytes are not.
    for (uint64_t off = 0; relocs != nullptr && off + entsize <= relocs_size; off += entsize) {
      elf::Rel r = elf::Records<size, big>::rel(relocs + off, rela);
      // Symbol 0 is the reserved null symbol, and an index past the table has no symbol to read.
      if (r.r_sym == 0 || r.r_sym >= nsyms) continue;
      elf::Sym sym = elf::Records<size, big>::sym(symbols.data() + uint64_t{r.r_sym} * elf::Sizes<size>::sym);
      unsigned shndx = sym.st_shndx;
      // This test has to come before the reserved-range test, because SHN_XINDEX lies in that
      // range itself. It says that the real section index is too large for the symbol's field and
      // is kept elsewhere.
      if (shndx == elf::SHN_XINDEX) {
        bool ordinary = false;
        shndx = object->resolve_extended_shndx(r.r_sym, &ordinary);
        if (!ordinary) continue;
      } else if (shndx == elf::SHN_UNDEF || shndx >= elf::SHN_LORESERVE) {
        continue;
      }
      // With RELA the addend is part of the entry: value 0x10 and addend 0x20 give 0x30. With REL
      // it still lies in the bytes of .debug_line, so the users of the map add it when rel_ is
      // set.
      reloc_map_.push_back({r.r_offset, Reloc_target{shndx, sym.st_value + (rela ? static_cast<uint64_t>(r.r_addend) : 0)}});
    }
    // A later relocation at one offset replaces an earlier one.
    std::stable_sort(reloc_map_.begin(), reloc_map_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The stable sort keeps file order among equal offsets, so the last one seen wins: 8:A, 8:B,
    // 16:C becomes 8:B, 16:C. Without this pass the search in reloc_at() would find the earliest
    // instead.
    std::vector<std::pair<uint64_t, Reloc_target>> unique;
    for (const auto& e : reloc_map_) {
      if (!unique.empty() && unique.back().first == e.first)
        unique.back() = e;
      else
        unique.push_back(e);
    }
    reloc_map_.swap(unique);
    // Changes two things later: a set-address operand without a relocation voids the table, and
    // do_brenn() looks rows up by section number instead of under ~0u.
    relocs_in_use_ = true;
  }
  // These buffers last until the constructor ends, which is enough: the tables built from them
  // hold file and directory names as strings of their own.
  Section_bytes line(object, line_shndx), line_str(object, line_str_shndx), str(object, str_shndx);
  if (line.data() == nullptr) return;
  data_valid_ = true;
  read_line_mappings(object, line.data(), line.size(), read_shndx, line_str.data(), line_str.size(),
                     str.data(), str.size());
}

// Matches the exact offset of an operand in .debug_line; null means that no usable relocation
// applies there.
template <int size, bool big>
const typename Sized_dwarf_line_info<size, big>::Reloc_target*
Sized_dwarf_line_info<size, big>::reloc_at(uint64_t offset) const {
  auto p = std::lower_bound(reloc_map_.begin(), reloc_map_.end(), offset,
                            [](const auto& e, uint64_t o) { return e.first < o; });
  return p != reloc_map_.end() && p->first == offset ? &p->second : nullptr;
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
  // The index of the newest header, so a header's tables must be added to headers_ before its
  // rows.
  e.header = static_cast<int32_t>(headers_.size()) - 1;
  // Clamped rather than cut off: file 0x100000001 would otherwise turn into file 1 and name the
  // wrong source.
  e.file = static_cast<uint32_t>(std::min<uint64_t>(file, 0x7fffffff));
  e.last_row_for_offset = 1;
  e.line = line;
  v.push_back(e);
}

// Goes through the line programs one after another, each with its own header, name tables and
// state machine, and sorts the rows at the end. A damaged header stops the reading but keeps the
// rows gathered so far. A set-address operand that lacks its relocation discards the whole table
// by clearing data_valid_.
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
    // v.at points to the string offset inside .debug_line, so its distance from the start of the
    // section is the key into the relocation map. A RELA target replaces the stored offset, a REL
    // target is added to it. A string that cannot be found becomes an empty name.
    std::string name_of(const dwarf::Line_entry& e) {
      dwarf::Form_value v = e.path;
      if ((v.cls == dwarf::Value_class::line_strp || v.cls == dwarf::Value_class::strp) && v.at != nullptr)
        if (const Reloc_target* t = self->reloc_at(static_cast<uint64_t>(v.at - line_data)))
          v.u = t->value + (self->rel_ ? v.u : 0);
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
      // A directory number outside the table falls back to 0, which is shown as no directory.
      unsigned dir = e.directory < tables->directories.size() ? static_cast<unsigned>(e.directory) : 0;
      tables->files.push_back(File_entry{dir, name_of(e)});
      return true;
    }
  };

  dwarf::Reader r(data, static_cast<size_t>(data_size), order);
  while (!r.at_end() && r.ok()) {
    uint64_t start = r.offset();
    dwarf::Line_header h;
    if (dwarf::read_line_header(r, size / 8, &h) != dwarf::Line_status::ok) break;
    // An end at or before the start would make the loop read the same header forever, and one past
    // the data would take the program reader out of bounds.
    if (h.end <= start || h.end > data_size || h.program > h.end) break;
    headers_.emplace_back();
    // This reference, and the visitor's pointer to the same tables, hold only until the next
    // emplace_back() on headers_, so neither may be kept beyond this turn of the loop.
    Header_tables& tables = headers_.back();
    // Before version 5 files are numbered from 1 and directory 0 is implicit. The placeholders
    // fill slot 0, so a number from the program can be used directly as an index.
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
    dwarf::Line_machine machine(h);
    // ~0u means no section known yet. In an object without relocations for .debug_line it stays
    // so, and its rows are filed under ~0u.
    unsigned section = ~0u;
    while (!program.at_end()) {
      dwarf::Line_op op;
      // A bad operation ends this program only; the outer loop goes on at the next header.
      if (machine.step(program, &op) != dwarf::Line_machine::Step::ok) break;
      if (op.kind == dwarf::Line_op::extended) {
        if (op.opcode == dwarf::DW_LNE_set_address) {
          // The operand's offset in the section is what the relocation's r_offset names.
          if (const Reloc_target* t = reloc_at(static_cast<uint64_t>(op.operands - data))) {
            section = t->shndx;
            // For REL, a symbol value of 0x100 and an operand of 0x20 give 0x120; for RELA the
            // target is already complete.
            machine.state().address = t->value + (rel_ ? op.operand : 0);
          } else if (relocs_in_use_) {
            // An address no relocation places: the table cannot be trusted.
            data_valid_ = false;
            return;
          }
        } else if (op.opcode == dwarf::DW_LNE_define_file) {
          // Appended behind the header's files, so it takes the next free number, which later rows
          // may use.
          visitor.file(op.file);
        }
      }
      if (!op.row) continue;
      const dwarf::Line_state& s = op.row_state;
      add_row(section, read_shndx, static_cast<int64_t>(s.address), s.file,
              s.end_sequence ? -1 : static_cast<int32_t>(s.line));
      // The next sequence must name its section again; otherwise its rows would be filed under the
      // section of the one before.
      if (s.end_sequence) section = ~0u;
    }
    if (!r.seek(h.end)) break;
  }
  // Sequences may come in any address order, while do_brenn() needs a binary search. Among rows of
  // one offset the marked ones come first, so the row that was last in the program is the one
  // found. Equal rows keep program order.
  for (auto& [shndx, v] : line_number_map_)
    std::stable_sort(v.begin(), v.end(), [](const Line_mapping_entry& a, const Line_mapping_entry& b) {
      if (a.offset != b.offset) return a.offset < b.offset;
      return a.last_row_for_offset > b.last_row_for_offset;
    });
}

// Gives "dir/name:line", or "name:line" without a directory. A header or file number outside the
// tables gives "(unknown):line", so a known line is still shown.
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
  auto found = line_number_map_.find(relocs_in_use_ ? shndx : ~0u);
  if (found == line_number_map_.end() || found->second.empty()) return std::string();
  const std::vector<Line_mapping_entry>& v = found->second;
  auto it = std::lower_bound(v.begin(), v.end(), offset,
                             [](const Line_mapping_entry& e, int64_t o) { return e.offset < o; });
  // One sequence may end where the next begins, so end markers at the offset are passed over in
  // search of a real row.
  if (it != v.end() && it->offset == offset) {
    while (it != v.end() && it->offset == offset && it->line == -1) ++it;
    if (it == v.end() || it->offset != offset) return std::string();
  } else {
    // The offset lies before the first row, so nothing covers it.
    if (it == v.begin()) return std::string();
    --it;
    // Stepping back lands on the last of several rows with one offset. The walk to the first of
    // them reaches the row that the sort put in front.
    int64_t lower = it->offset;
    while (it != v.begin() && (it - 1)->offset == lower) --it;
    while (it != v.end() && it->offset == lower && it->line == -1) ++it;
    if (it == v.end() || it->offset != lower) return std::string();
  }
  std::string result = format_file_lineno(*it);
  bool trace = parameters != nullptr && parameters->debug(DEBUG_LOCATION);
  if (trace) link_debug("do_brenn: canonical result: %s", result.c_str());
  // Collects the lines that follow the result, adding one when its header, file or line differs
  // from the one before, so 5, 6, 5 adds both 6 and the second 5. An end marker at a later offset
  // stops the walk. Rows at the starting offset are not limited, but beyond the requested offset
  // it stops once the list holds four, counting what the caller already had in it.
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

// Turns word size and byte order into one number: 64-bit adds 2 and big-endian adds 1, so a 64-bit
// little-endian object takes case 2.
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

// Answers from a cached reader or builds one, which parses the object's line programs, and
// afterwards shrinks the cache to cache_size. Entries are matched by the object's address and the
// section, so the cache must be flushed before an object goes away and its address can be reused.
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
      // Stops at 31 because the score shifts a 32-bit one by this count, and a shift by 32 would
      // be undefined.
      if (entries_[i].use_count < 31) ++entries_[i].use_count;
      break;
    }
  if (at == entries_.size())
    entries_.push_back(Entry{object, shndx, make_line_info(object, shndx), stamp(), 0});
  std::string result = entries_[at].reader->do_brenn(shndx, offset, other_lines);
  // Runs after the lookup, so even the entry just used may be dropped; with a cache_size of 0 none
  // stay. The result is a string of its own and outlives its reader.
  while (entries_.size() > cache_size) {
    size_t worst = 0;
    for (size_t i = 1; i < entries_.size(); ++i) {
      auto score = [&](size_t k) {
        // Recent use and frequent use both raise the score, and the lowest goes first. An entry
        // stamped 10 without hits scores 10 + 1 = 11 and is dropped before one stamped 5 with
        // three hits, which scores 5 + 8 = 13.
        return static_cast<uint32_t>(entries_[k].last_use) + (uint32_t{1} << entries_[k].use_count);
      };
      if (score(i) < score(worst)) worst = i;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(worst));
  }
  return result;
}

void Dwarf_line_cache::flush() { entries_.clear(); }

// The member templates are defined in this source file, so the four variants are instantiated here
// for other files to link against.
template class Sized_dwarf_line_info<32, false>;
template class Sized_dwarf_line_info<32, true>;
template class Sized_dwarf_line_info<64, false>;
template class Sized_dwarf_line_info<64, true>;

}  // namespace vantor
