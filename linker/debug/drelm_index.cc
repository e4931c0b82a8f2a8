// The debugger index: compilation and type units, the code ranges of each
// compilation unit, and a hash table of names with the units that define
// them, read from the units' entries.
#include "drelm_index.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demangle/demangle.h"
#include "diagnostics.h"
#include "dwarf/constants.h"
#include "elf/byteorder.h"
#include "layout.h"
#include "mapfile.h"
#include "object.h"
#include "outfile.h"
#include "parameters.h"

namespace vantor {

namespace {

// Builds a debugger index while inputs are laid out: the layout hands each debug section to the
// index, which runs this reader over its units. The reader records units and code ranges, then
// takes names from the object's public-names tables or, failing that, walks the unit's entries and
// adds qualified names. Names collect in a string pool, a hash table and per-name unit lists
// inside the index. Sizes and offsets are fixed after that collection, and the write step depends
// on them, checking its position against them between tables.
class Drelm_index_info_reader : public Dwarf_info_reader {
 public:
  Drelm_index_info_reader(bool is_type_unit, Relobj* object, unsigned shndx, Drelm_index* index)
      : Dwarf_info_reader(is_type_unit, object, shndx), index_(index) {}

 protected:
  void on_compilation_unit(uint64_t offset, uint64_t length, const Dwarf_unit& u) override {
    ++index_->stats().cus;
    // The count is taken before the unit is added, so it is the index the new unit is about to
    // get: 0 for the first. Swapping these two lines would attach ranges and names to the
    // following unit.
    cu_index_ = index_->cu_count();
    index_->add_compilation_unit(offset, length);
    process_root(u, false);
  }
  void on_type_unit(uint64_t offset, uint64_t, uint64_t type_offset, uint64_t signature,
                    const Dwarf_unit& u) override {
    ++index_->stats().tus;
    // Type units get negative numbers (-1, -2 and so on), because the count of compilation units
    // that precede them in the output is not known until all input is read. do_write turns them
    // into final numbers.
    cu_index_ = index_->add_type_unit(offset, type_offset, signature);
    process_root(u, true);
  }

 private:
  struct Record {
    uint64_t parent;  // 0: none; all ones: the name is already qualified
    std::string name;
  };
  // Marks a class whose full name was learned from its members' linkage names. full_name stops at
  // such a record, so the scopes already in the name are not put in front a second time.
  static constexpr uint64_t qualified = ~uint64_t{0};

  void process_root(const Dwarf_unit& u, bool type_unit);
  bool names_from_public_names(const Dwarf_unit& u, bool type_unit);
  void scan(const Dwarf_unit& u, unsigned entry, unsigned depth);
  void visit_for_recording(const Dwarf_unit& u, unsigned entry, unsigned depth);
  void record(const Dwarf_unit& u, unsigned entry);
  // The entry's name and parent offset, through its specification or
  // abstract origin when that was recorded; false without a name.
  bool name_and_parent(const Dwarf_unit& u, unsigned entry, std::string* name, uint64_t* parent);
  std::string qualified_name(const Dwarf_unit& u, unsigned entry);
  std::string full_name(uint64_t offset, unsigned depth = 0);
  // The scope the first member function with a linkage name puts the
  // class in, or "".
  std::string class_name_from_members(const Dwarf_unit& u, unsigned entry);
  // Nesting beyond this (only a damaged or hostile unit has it) is not
  // followed: the walks stay within a bounded stack.
  static constexpr unsigned max_depth = 256;
  // An entry without the attribute reads as 0 and so counts as a definition.
  bool is_declaration(const Dwarf_unit& u, unsigned entry) {
    return signed_value(u, entry, dwarf::DW_AT_declaration, 0) != 0;
  }
  uint64_t parent_offset(const Dwarf_unit& u, unsigned entry) {
    // The unit's root counts as no parent.
    int p = u.entries[entry].parent;
    return p <= 0 ? 0 : u.entries[p].offset;
  }

  Drelm_index* index_;
  int cu_index_ = 0;
  // Keyed by entry offset. It holds the scopes and declarations met so far in the current unit,
  // for building qualified names and for following specification references back to them.
  std::unordered_map<uint64_t, Record> names_;
};

bool first_group(uint32_t tag) {
  switch (tag) {
    case dwarf::DW_TAG_class_type: case dwarf::DW_TAG_enumeration_type:
    case dwarf::DW_TAG_structure_type: case dwarf::DW_TAG_typedef: case dwarf::DW_TAG_union_type:
    case dwarf::DW_TAG_subrange_type: case dwarf::DW_TAG_interface_type:
    case dwarf::DW_TAG_namespace:
      return true;
    default:
      return false;
  }
}

bool second_group(uint32_t tag) {
  switch (tag) {
    case dwarf::DW_TAG_base_type: case dwarf::DW_TAG_constant: case dwarf::DW_TAG_enumerator:
    case dwarf::DW_TAG_subprogram: case dwarf::DW_TAG_variable:
      return true;
    default:
      return false;
  }
}

// The unit is already in the index when this runs, so an early return leaves its entry in place
// and merely leaves out names or ranges. Ranges are gathered before the names, since a unit served
// by public names returns early and would otherwise be missing from the address table.
void Drelm_index_info_reader::process_root(const Dwarf_unit& u, bool type_unit) {
  names_.clear();
  uint32_t tag = u.entries[0].tag;
  if (tag != dwarf::DW_TAG_compile_unit && tag != dwarf::DW_TAG_type_unit) {
    link_warning(_("%s: top level DIE is not DW_TAG_compile_unit or DW_TAG_type_unit"),
                 object()->name().c_str());
    return;
  }
  int64_t language = signed_value(u, 0, dwarf::DW_AT_language, 0);
  if (!type_unit) {
    std::vector<Dwarf_range_entry> ranges;
    if (entry_ranges(u, 0, &ranges)) {
      // Ranges in sections the link leaves out say nothing of the output.
      Relobj* relobj = object()->as_relobj();
      std::vector<Dwarf_range_entry> kept;
      // A range with section index 0 is tied to no input section and is kept as it stands. For the
      // others the bound check must come first, as the index is then used to query the object.
      for (const Dwarf_range_entry& r : ranges)
        if (r.shndx == 0 || (r.shndx < relobj->shnum() && relobj->is_section_included(r.shndx) &&
                             is_real_output_section(relobj->output_section(r.shndx))))
          kept.push_back(r);
      if (!kept.empty()) index_->add_ranges(relobj, cu_index_, std::move(kept));
    }
  }
  if (names_from_public_names(u, type_unit)) return;
  // This is reached only when public names did not serve the unit, so units in these languages can
  // still be indexed through such tables. A unit without a language attribute reads as 0 and is
  // scanned.
  switch (language) {
    case 3: case 7: case 8: case 11: case 13: case 14: case 34: case 35:
      link_warning(_("%s: --drelm-index currently supports only C and C++ languages"),
                   object()->name().c_str());
      return;
    default:
      break;
  }
  if (type_unit)
    ++index_->stats().tus_scanned;
  else
    ++index_->stats().cus_scanned;
  for (unsigned child : u.entries[0].children) scan(u, child, 0);
}

bool Drelm_index_info_reader::names_from_public_names(const Dwarf_unit& u, bool type_unit) {
  // A type unit of a split-DWARF file is named in its skeleton.
  if (type_unit && string_value(u, 0, dwarf::DW_AT_ZOV_dwo_name) != nullptr) return true;
  uint64_t value;
  // A unit without a line table passes -1, which keeps it apart from a real table at offset 0.
  int64_t stmt_list = unsigned_value(u, 0, dwarf::DW_AT_stmt_list, &value) ? static_cast<int64_t>(value) : -1;
  // The attribute may hold a plain value or a reference, so both are tried. What was read is
  // discarded: being able to read it is what counts.
  bool has_public_names = unsigned_value(u, 0, dwarf::DW_AT_ZOV_pubnames, &value) ||
                          reference_value(u, 0, dwarf::DW_AT_ZOV_pubnames, &value);
  return index_->add_public_names(u.header.offset, stmt_list, has_public_names,
                                  type_unit, cu_index_);
}

bool Drelm_index_info_reader::name_and_parent(const Dwarf_unit& u, unsigned entry, std::string* name,
                                              uint64_t* parent) {
  uint64_t ref;
  // An out-of-line definition takes name and scope from the declaration it refers to, because its
  // own place in the tree may be outside the class or namespace. This works only if the
  // declaration was recorded earlier in the walk; otherwise the entry's own name and parent are
  // used.
  if (reference_value(u, entry, dwarf::DW_AT_specification, &ref) ||
      reference_value(u, entry, dwarf::DW_AT_abstract_origin, &ref)) {
    auto p = names_.find(ref);
    if (p != names_.end()) {
      *name = p->second.name;
      *parent = p->second.parent;
      return true;
    }
  }
  *parent = parent_offset(u, entry);
  const char* s = string_value(u, entry, dwarf::DW_AT_name);
  // The parent has been set even though the result is false, and qualified_name relies on that to
  // place an unnamed namespace in its outer scope.
  if (s == nullptr) return false;
  *name = s;
  return true;
}

void Drelm_index_info_reader::record(const Dwarf_unit& u, unsigned entry) {
  uint64_t offset = u.entries[entry].offset;
  // The first record for an offset stays, including one that scan stored with a learned class
  // name.
  if (names_.count(offset) != 0) return;
  std::string name;
  uint64_t parent;
  if (!name_and_parent(u, entry, &name, &parent)) {
    uint32_t tag = u.entries[entry].tag;
    name = tag == dwarf::DW_TAG_namespace ? "(anonymous namespace)"
           : tag == dwarf::DW_TAG_union_type ? "(anonymous union)"
                                             : "(unknown)";
  }
  names_.emplace(offset, Record{parent, std::move(name)});
}

// Follows parent records outwards and joins the names with "::". A parent that was not recorded
// gives an empty string, and the name then stands without that scope. The depth limit cuts off
// long or circular parent chains.
std::string Drelm_index_info_reader::full_name(uint64_t offset, unsigned depth) {
  auto p = names_.find(offset);
  if (p == names_.end()) return std::string();
  const Record& r = p->second;
  if (r.parent == 0 || r.parent == qualified || depth >= max_depth) return r.name;
  std::string outer = full_name(r.parent, depth + 1);
  return outer.empty() ? r.name : outer + "::" + r.name;
}

std::string Drelm_index_info_reader::qualified_name(const Dwarf_unit& u, unsigned entry) {
  std::string name;
  uint64_t parent;
  if (!name_and_parent(u, entry, &name, &parent)) {
    // Among unnamed entries only a namespace gets a substitute name; the empty result for the
    // others tells scan to add no symbol.
    if (u.entries[entry].tag != dwarf::DW_TAG_namespace) return std::string();
    name = "(anonymous namespace)";
  }
  // Enumerators are named in the scope around their enumeration.
  if (u.entries[entry].tag == dwarf::DW_TAG_enumerator && parent != 0) {
    auto p = names_.find(parent);
    // The enumeration's own parent replaces it: for enumerator red of enumeration E in namespace
    // ns, the parent moves from E to ns and the result is "ns::red". An unscoped enumeration
    // leaves 0, giving plain "red".
    if (p != names_.end()) parent = p->second.parent == qualified ? 0 : p->second.parent;
  }
  if (parent == 0 || parent == qualified) return name;
  std::string outer = full_name(parent);
  return outer.empty() ? name : outer + "::" + name;
}

// The scope that a function's mangled name puts it in ("ns::S" for the
// member function ns::S::get), or "" when it names none.
std::string enclosing_scope(const char* linkage_name) {
  void* memory = nullptr;
  // The tree's nodes live in the block returned through memory, so it is freed only after
  // printing. The printed text is a separate allocation with its own free. A name that cannot be
  // demangled gives a null tree, which falls through every step to an empty scope.
  dem_node* tree = itanium_demangle_components(linkage_name, dem_opt_params, &memory);
  std::string scope;
  // The name part: past the function's type, a member function's
  // qualifiers and a template's arguments.
  while (tree != nullptr && (tree->kind == dem_kind_typed_name || tree->kind == dem_kind_template ||
                             dem_is_function_qualifier(tree->kind)))
    tree = tree->u.sub.left;
  dem_node* last = nullptr;
  dem_node* innermost = tree;
  // Descends the right-hand side to the final component, keeping the last qualified node on the
  // way. That node is the one to cut: its left side is the scope and its right side is the
  // function's own name.
  while (innermost != nullptr && innermost->kind == dem_kind_qualified) {
    last = innermost;
    innermost = innermost->u.sub.right;
  }
  // A function without a qualifier leaves last null and yields no scope. Final components of other
  // kinds also yield none, so the caller goes on to the next member.
  if (last != nullptr && last->u.sub.left != nullptr && innermost != nullptr &&
      (innermost->kind == dem_kind_name || innermost->kind == dem_kind_template ||
       innermost->kind == dem_kind_ctor || innermost->kind == dem_kind_dtor)) {
    // The qualified name becomes its qualifier: the enclosing scope.
    *last = *last->u.sub.left;
    size_t allocated = 0;
    if (char* text = cplus_demangle_print(dem_opt_params | dem_opt_ansi, tree, 64, &allocated)) {
      scope = text;
      free(text);
    }
  }
  free(memory);
  return scope;
}

std::string Drelm_index_info_reader::class_name_from_members(const Dwarf_unit& u, unsigned entry) {
  for (unsigned child : u.entries[entry].children) {
    if (u.entries[child].tag != dwarf::DW_TAG_subprogram) continue;
    const char* linkage = string_value(u, child, dwarf::DW_AT_linkage_name);
    // The older vendor attribute is tried when the standard one is absent, as producers may use
    // either.
    if (linkage == nullptr) linkage = string_value(u, child, dwarf::DW_AT_MIPS_linkage_name);
    if (linkage == nullptr) continue;
    std::string scope = enclosing_scope(linkage);
    if (!scope.empty()) return scope;
  }
  return std::string();
}

// Walks the inside of types that scan does not open as scopes. It adds no symbols; it stores
// declarations, such as member functions, so that a later definition that refers to one can find
// its name and class.
void Drelm_index_info_reader::visit_for_recording(const Dwarf_unit& u, unsigned entry,
                                                  unsigned depth) {
  uint32_t tag = u.entries[entry].tag;
  if (first_group(tag)) {
    if (!is_declaration(u, entry)) return;
    record(u, entry);
    if (depth >= max_depth) return;
    for (unsigned child : u.entries[entry].children) visit_for_recording(u, child, depth + 1);
  } else if (second_group(tag) && is_declaration(u, entry)) {
    record(u, entry);
  }
}

// Adds symbols for definitions and namespaces and records what later entries may refer to. An
// entry is recorded before its children are visited, because their qualified names are built from
// its record.
void Drelm_index_info_reader::scan(const Dwarf_unit& u, unsigned entry, unsigned depth) {
  uint32_t tag = u.entries[entry].tag;
  if (first_group(tag)) {
    // A class at the top of the unit may belong to a scope its entry does
    // not show: its member functions' linkage names tell.
    std::string learned;
    if (depth == 0 && (tag == dwarf::DW_TAG_structure_type || tag == dwarf::DW_TAG_union_type ||
                       tag == dwarf::DW_TAG_class_type))
      learned = class_name_from_members(u, entry);
    if (!learned.empty())
      names_.emplace(u.entries[entry].offset, Record{qualified, learned});
    else
      record(u, entry);
    if (tag == dwarf::DW_TAG_namespace || !is_declaration(u, entry)) {
      std::string name = learned.empty() ? qualified_name(u, entry) : learned;
      if (!name.empty()) index_->add_symbol(name, cu_index_, 0);
    }
    // Names directly inside a namespace or enumeration are indexed in their own right. Children of
    // other types are only recorded, so a data member or a member function declaration adds no
    // symbol from here.
    bool scope = tag == dwarf::DW_TAG_namespace || tag == dwarf::DW_TAG_enumeration_type;
    if (depth >= max_depth) return;
    for (unsigned child : u.entries[entry].children) {
      if (scope)
        scan(u, child, depth + 1);
      else
        visit_for_recording(u, child, depth + 1);
    }
    return;
  }
  if (second_group(tag)) {
    // A declaration defines nothing, so it is remembered for a later specification reference and
    // not indexed. Function bodies are not entered in either case, so local variables stay out of
    // the index.
    if (is_declaration(u, entry)) {
      record(u, entry);
      return;
    }
    std::string name = qualified_name(u, entry);
    if (!name.empty()) index_->add_symbol(name, cu_index_, 0);
  }
}

// The hash is part of the index format: a reader computes it again to find a name, so the
// constants and the case folding must not change. Arithmetic wraps at 32 bits: "a" gives 97 - 113
// = -16, stored as 0xfffffff0.
uint32_t name_hash(const std::string& name) {
  uint32_t h = 0;
  for (unsigned char c : name) h = h * 67 + static_cast<unsigned char>(tolower(c)) - 113;
  return h;
}

// Writes little-endian whatever the target's byte order, keeps the low 32 bits and moves the
// pointer on, which is what do_write's position checks measure.
void put32(unsigned char** p, uint64_t v) {
  elf::Little::w32(*p, static_cast<uint32_t>(v));
  *p += 4;
}
void put64(unsigned char** p, uint64_t v) {
  elf::Little::w64(*p, v);
  *p += 8;
}

}  // namespace

void Output_layout::scan_for_drelm_index(bool is_type_unit, Relobj* object, unsigned shndx) {
  // The index is created when the first debug section arrives and is shared by all later ones. The
  // layout owns it and places it in a non-allocated section.
  if (drelm_index_ == nullptr) {
    drelm_index_ = new Drelm_index();
    add_owned_data(drelm_index_);
    place_output_section_data(".drelm_index", elf::SHT_PROGBITS, 0, drelm_index_,
                              SO_UNSET, false);
  }
  drelm_index_->read_debug_info_section(is_type_unit, object, shndx);
}

void Drelm_index::load_public_names(Relobj* object) {
  public_names_object_ = object;
  // Line table offsets have meaning only within one object, so the last one seen must be forgotten
  // here; an equal offset in the next object would otherwise pass for the same table.
  have_last_stmt_list_ = false;
  last_stmt_list_ = -1;
  for (int types = 0; types < 2; ++types) {
    Public_names& t = public_names_[types];
    t.sets.clear();
    t.reader = std::make_unique<Dwarf_pubnames_reader>(types == 1);
    if (!t.reader->load_section(object)) {
      t.reader.reset();
      continue;
    }
    // Each set's unit, mapped once for all the object's units; a unit
    // named by two sets keeps the first.
    for (uint64_t at = 0; at < (uint64_t{1} << 62) && t.reader->read_header(static_cast<int64_t>(at));) {
      t.sets.emplace(t.reader->unit_offset(), at);
      // (A damaged length may step past the end, or wrap around.)
      uint64_t next = at + t.reader->set_size();
      // Stops on a set of size zero as well as on wraparound, either of which would make the walk
      // repeat itself.
      if (next <= at) break;
      at = next;
    }
  }
}

bool Drelm_index::add_public_names(uint64_t unit_offset, int64_t stmt_list,
                                   bool has_public_names, bool is_type_unit, int cu_index) {
  // The flag is needed because -1 is also a legitimate value, passed by a unit without a line
  // table; the number alone could not tell "nothing seen yet" from that.
  const bool same_table = have_last_stmt_list_ && stmt_list == last_stmt_list_;
  // A compilation unit without public names has to be scanned. A type unit is let off when it
  // shares the line table of the last unit that had them.
  if (!has_public_names) return is_type_unit && same_table;
  if (same_table) return true;
  have_last_stmt_list_ = true;
  last_stmt_list_ = stmt_list;
  bool read = false;
  for (Public_names& t : public_names_) {
    if (t.reader == nullptr) continue;
    auto p = t.sets.find(unit_offset);
    // The header is read again because the reader has moved on since the sets were mapped; this
    // puts it back at the unit's own set before names are taken. A unit may have a set in both
    // tables, so the loop does not stop at the first.
    if (p == t.sets.end() || !t.reader->read_header(static_cast<int64_t>(p->second))) continue;
    read = true;
    uint8_t flag;
    while (const char* name = t.reader->take_name(&flag)) add_symbol(name, cu_index, flag);
  }
  return read;
}

void Drelm_index::read_debug_info_section(bool is_type_unit, Relobj* object, unsigned shndx) {
  // The tables are loaded once for a run of sections from the same object and replaced when
  // another object comes along.
  if (object != public_names_object_) load_public_names(object);
  Drelm_index_info_reader reader(is_type_unit, object, shndx, this);
  reader.scan_units();
}

void Drelm_index::insert_slot(unsigned symbol) {
  uint32_t mask = static_cast<uint32_t>(slots_.size() - 1);
  uint32_t h = symbols_[symbol].hash;
  uint32_t slot = h & mask;
  // The table size is a power of two and the step is odd, so probing reaches every slot before
  // repeating. For hash 0xfffffff0 and 1024 slots, the start is 1008 and the step is 752 | 1 =
  // 753. The loop ends only if a slot is free, which add_symbol's growth rule ensures.
  uint32_t step = ((h * 17) & mask) | 1;
  while (slots_[slot] != -1 && slots_[slot] != static_cast<int>(symbol)) slot = (slot + step) & mask;
  slots_[slot] = static_cast<int>(symbol);
}

void Drelm_index::grow_table() {
  // Doubling from 1024 keeps the size a power of two, as the mask in insert_slot requires. The
  // mask changes with the size, so every symbol is placed anew.
  slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, -1);
  for (unsigned i = 0; i < symbols_.size(); ++i) insert_slot(i);
}

void Drelm_index::add_symbol(const std::string& name, int cu_index, uint8_t kind) {
  // Grows at three-quarters full: with 768 symbols, 768 * 4 / 3 = 1024 reaches the first table's
  // size and it doubles to 2048. The empty table satisfies the test too, so the first name creates
  // it.
  if ((symbols_.size() * 4) / 3 >= slots_.size()) grow_table();
  auto [p, inserted] = symbol_by_name_.emplace(name, static_cast<unsigned>(symbols_.size()));
  if (inserted) {
    // The pool, symbol and vector sizes are read before anything is appended, so each is the
    // position the new item will take. The symbol must be in place before insert_slot reads its
    // hash.
    symbols_.push_back(Symbol{static_cast<uint32_t>(pool_.size()), name_hash(name),
                              static_cast<unsigned>(cu_vectors_.size())});
    pool_.append(name);
    pool_.push_back('\0');
    cu_vectors_.emplace_back();
    insert_slot(p->second);
  }
  std::vector<std::pair<int, uint8_t>>& v = cu_vectors_[symbols_[p->second].cu_vector];
  // Compares with the last entry alone, which suffices to drop immediate repeats from one unit
  // without searching the list.
  if (v.empty() || v.back() != std::make_pair(cu_index, kind)) v.emplace_back(cu_index, kind);
}

void Drelm_index::set_final_data_size() {
  size_t ranges = 0;
  for (const Ranges& r : ranges_) ranges += r.ranges.size();
  // Header 24 bytes, compilation unit 16, type unit 24, range 20, hash slot 8. With 2 compilation
  // units, 1 type unit, 3 ranges and 1024 slots, the offsets are 56, 80, 140 and 8332. A change to
  // a record here needs the same change in do_write.
  tu_offset_ = 24 + 16 * cus_.size();
  address_offset_ = tu_offset_ + 24 * tus_.size();
  symtab_offset_ = address_offset_ + 20 * ranges;
  pool_offset_ = symtab_offset_ + 8 * slots_.size();
  cu_vector_offsets_.clear();
  cu_vectors_size_ = 0;
  for (const auto& v : cu_vectors_) {
    cu_vector_offsets_.push_back(static_cast<uint32_t>(cu_vectors_size_));
    // Each list takes a 4-byte count and 4 bytes per unit. Lists come before the strings in the
    // pool, so their offsets start at 0.
    cu_vectors_size_ += 4 + 4 * v.size();
  }
  set_data_size(pool_offset_ + cu_vectors_size_ + pool_.size());
}

void Drelm_index::do_write(Output_image_file* of) {
  unsigned char* const start = of->get_output_view(offset(), data_size());
  unsigned char* p = start;
  auto check = [&](uint64_t expected) {
    if (static_cast<uint64_t>(p - start) != expected) report_internal_error(__FILE__, __LINE__, "do_write");
  };
  put32(&p, 7);
  put32(&p, 24);
  put32(&p, tu_offset_);
  put32(&p, address_offset_);
  put32(&p, symtab_offset_);
  put32(&p, pool_offset_);
  for (const Cu& c : cus_) {
    put64(&p, c.offset);
    put64(&p, c.length);
  }
  check(tu_offset_);
  for (const Tu& t : tus_) {
    put64(&p, t.offset);
    put64(&p, t.type_offset);
    put64(&p, t.signature);
  }
  check(address_offset_);
  const uint32_t cus = static_cast<uint32_t>(cus_.size());
  // Type units are numbered after the compilation units: with 3 of those, index -1 becomes 3 - 1 +
  // 1 = 3 and -2 becomes 4.
  auto cu_number = [cus](int index) {
    return index >= 0 ? static_cast<uint32_t>(index) : static_cast<uint32_t>(cus - 1 - index);
  };
  for (const Ranges& r : ranges_) {
    for (const Dwarf_range_entry& e : r.ranges) {
      uint64_t base = 0;
      if (e.shndx != 0) {
        Output_section* os = r.object->output_section(e.shndx);
        uint64_t off = r.object->output_section_offset(e.shndx);
        // Turns section-relative ends into output addresses. A start of 0x10 in an input section
        // placed 0x200 into an output section at 0x400000 becomes 0x400210. An input section
        // without a valid offset counts as lying at the output section's start.
        if (is_real_output_section(os)) base = os->address() + (off == invalid_address ? 0 : off);
      }
      put64(&p, e.start + base);
      put64(&p, e.end + base);
      put32(&p, cu_number(r.cu_index));
    }
  }
  check(symtab_offset_);
  for (int s : slots_) {
    // A free slot is two zero words. A used one cannot look the same, since its name offset lies
    // past at least one non-empty unit list.
    if (s < 0) {
      put32(&p, 0);
      put32(&p, 0);
    } else {
      // Both words are relative to the pool's start, so the name's position in the string part is
      // shifted by the size of the lists before it.
      put32(&p, cu_vectors_size_ + symbols_[s].name_offset);
      put32(&p, cu_vector_offsets_[symbols_[s].cu_vector]);
    }
  }
  check(pool_offset_);
  for (const auto& v : cu_vectors_) {
    put32(&p, v.size());
    // The unit number takes the low 24 bits and the kind the high 8: unit 5 with kind 0x30 is
    // written as 0x30000005. Names found by scanning carry kind 0.
    for (const auto& [index, kind] : v) put32(&p, cu_number(index) | (uint32_t{kind} << 24));
  }
  check(pool_offset_ + cu_vectors_size_);
  memcpy(p, pool_.data(), pool_.size());
}

void Drelm_index::do_print_to_mapfile(Map_file_writer* writer) const {
  writer->write_output_data_line(this, "** drelm_index");
}

// The "without" lines count units whose entries were scanned, so a unit skipped for its language
// appears in the totals alone.
void Drelm_index::report_stats() const {
  fprintf(stderr, _("%s: DWARF CUs: %u\n"), linker_program_name, stats_.cus);
  fprintf(stderr, _("%s: DWARF CUs without pubnames/pubtypes: %u\n"), linker_program_name,
          stats_.cus_scanned);
  fprintf(stderr, _("%s: DWARF TUs: %u\n"), linker_program_name, stats_.tus);
  fprintf(stderr, _("%s: DWARF TUs without pubnames/pubtypes: %u\n"), linker_program_name,
          stats_.tus_scanned);
}

}  // namespace vantor
