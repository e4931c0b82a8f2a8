// The global symbol table: the symbol's own small operations, lookup,
// forwarders, --wrap, default versions, forced locals, warning sections,
// and the adders for relocatable objects, plugin objects and shared
// objects.
#include "symbols.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "demangle.h"
#include "diagnostics.h"
#include "dirsearch.h"
#include "dynobj.h"
#include "gc.h"
#include "object.h"
#include "options.h"
#include "output.h"
#include "parameters.h"
#include "plugin.h"
#include "target.h"
#include "version_script.h"

namespace vantor {

// ---------------------------------------------------------------- symbols

void Global_symbol::init_fields(const char* name, const char* version, unsigned char type,
                                unsigned char binding, unsigned visibility, unsigned nonvis) {
  // Every init_base_ function below comes through here first, then sets its origin and the flags
  // it needs. That order matters: the resets below would wipe a flag set earlier.
  name_ = name;
  version_ = version;
  // Packs both values the ELF way, binding in the high four bits and type in the low four: binding
  // 1 with type 2 gives 0x12.
  st_info_ = static_cast<unsigned char>((binding << 4) | (type & 0xf));
  // Visibility takes the low two bits and the rest moves above it: nonvis 3 with visibility 2
  // gives 14.
  st_other_ = static_cast<unsigned char>((nonvis << 2) | (visibility & 3));
  symtab_index_ = 0;
  dynsym_index_ = 0;
  // Must run before got_ is overwritten on the next line, or the nodes chained behind the head
  // would leak. It reads got_.next, so that pointer has to be null or a real list already.
  release_got_offsets();
  // The type no_index marks the built-in head node as unused; set_got_offset tests for exactly
  // that.
  got_ = Got_node{no_index, 0, nullptr};
  plt_offset_ = no_index;
  // needs_dynamic_value_ carries over when a symbol is initialised again, while the flags listed
  // here start again from false.
  bool keep = needs_dynamic_value_;
  is_default_version_ = is_forwarder_ = has_alias_ring_ = needs_dynamic_entry_ = false;
  seen_in_regular_ = seen_in_shared_ = has_warning_ = is_copy_relocated_ = false;
  is_forced_local_ = has_ordinary_section_index_ = seen_in_real_elf_ = false;
  in_discarded_section_ = undefined_binding_known_ = undefined_binding_weak_ = false;
  is_linker_predefined_ = shared_definition_protected_ = has_local_entry_offset_ = false;
  needs_dynamic_value_ = keep;
}

void Global_symbol::init_base_object(const char* name, const char* version, Object* object,
                                     const elf::Sym& sym, unsigned shndx, bool is_ordinary) {
  // st_other is split here and joined again by init_fields, so the byte is kept whole: 0x62
  // becomes visibility 2 and nonvis 0x18, then 0x62 again.
  init_fields(name, version, elf::elf_st_type(sym.st_info), elf::elf_st_bind(sym.st_info),
              sym.st_other & 3, sym.st_other >> 2);
  origin_ = ORIGIN_OBJECT;
  object_ = object;
  // Kept as a copy so that is_from_dynobj need not ask the object. It means something only while
  // the origin is ORIGIN_OBJECT.
  object_is_dynamic_ = object->is_dynamic();
  shndx_ = shndx;
  // shndx_ is a real section number only when this is true. For a reserved index such as
  // SHN_COMMON or SHN_ABS it is false, and output_section then answers null.
  has_ordinary_section_index_ = is_ordinary;
}

void Global_symbol::init_base_output_data(const char* name, const char* version,
                                          Output_data* od, unsigned char type,
                                          unsigned char binding, unsigned visibility,
                                          unsigned nonvis, bool from_end, bool predefined) {
  init_fields(name, version, type, binding, visibility, nonvis);
  origin_ = ORIGIN_OUTPUT_DATA;
  output_data_ = od;
  offset_is_from_end_ = from_end;
  // No input file supplies this symbol, so nothing else would mark it as seen; it counts as if a
  // regular ELF object had defined it.
  seen_in_regular_ = seen_in_real_elf_ = true;
  is_linker_predefined_ = predefined;
}

void Global_symbol::init_base_output_segment(const char* name, const char* version,
                                             Program_segment* seg, unsigned char type,
                                             unsigned char binding, unsigned visibility,
                                             unsigned nonvis, Segment_offset_base base,
                                             bool predefined) {
  init_fields(name, version, type, binding, visibility, nonvis);
  origin_ = ORIGIN_SEGMENT;
  segment_ = seg;
  offset_base_ = base;
  seen_in_regular_ = seen_in_real_elf_ = true;
  is_linker_predefined_ = predefined;
}

void Global_symbol::init_base_constant(const char* name, const char* version,
                                       unsigned char type, unsigned char binding,
                                       unsigned visibility, unsigned nonvis, bool predefined) {
  init_fields(name, version, type, binding, visibility, nonvis);
  origin_ = ORIGIN_CONSTANT;
  seen_in_regular_ = seen_in_real_elf_ = true;
  is_linker_predefined_ = predefined;
}

void Global_symbol::init_base_undefined(const char* name, const char* version,
                                        unsigned char type, unsigned char binding,
                                        unsigned visibility, unsigned nonvis) {
  init_fields(name, version, type, binding, visibility, nonvis);
  origin_ = ORIGIN_UNDEFINED;
  // Its .dynsym entry is decided with the others': one that stays
  // undefined gets none, unless a dynamic relocation or PLT entry a back
  // end made for it needs one.
  seen_in_regular_ = seen_in_real_elf_ = true;
}

// Turns a common symbol into one placed at an offset in od, once space for it exists. Works once
// per symbol: the assertion wants a common still owned by its object, and the origin changes here.
void Global_symbol::allocate_base_common(Output_data* od) {
  vantor_assert(origin_ == ORIGIN_OBJECT && !has_ordinary_section_index_ &&
                is_common_section_index(shndx_));
  origin_ = ORIGIN_OUTPUT_DATA;
  output_data_ = od;
  offset_is_from_end_ = false;
}

// A node whose offset is no_index does not count as an entry, so a type can have a node and still
// give false.
bool Global_symbol::has_got_offset(unsigned type) const {
  for (const Got_node* n = &got_; n != nullptr; n = n->next)
    if (n->type == type && n->offset != no_index) return true;
  return false;
}

// Stops the link when the type has no offset; call has_got_offset first where that is possible.
unsigned Global_symbol::got_offset(unsigned type) const {
  for (const Got_node* n = &got_; n != nullptr; n = n->next)
    if (n->type == type && n->offset != no_index) return n->offset;
  vantor_unreachable();
}

// The first type goes into the built-in head node, so a symbol with one kind of GOT entry needs no
// allocation. A type set again replaces its offset, so each type has at most one node.
void Global_symbol::set_got_offset(unsigned type, unsigned offset) {
  if (got_.type == no_index) {
    got_.type = type;
    got_.offset = offset;
    return;
  }
  for (Got_node* n = &got_; n != nullptr; n = n->next)
    if (n->type == type) {
      n->offset = offset;
      return;
    }
  // New nodes go straight behind the head, so types 0, 1, 2 set in that order are chained as 0, 2,
  // 1. release_got_offsets frees them.
  got_.next = new Got_node{type, offset, got_.next};
}

// Frees the chained nodes only; the head is part of the symbol and keeps its type and offset. With
// next set to null at the end, a second call does nothing.
void Global_symbol::release_got_offsets() {
  Got_node* n = got_.next;
  while (n != nullptr) {
    Got_node* next = n->next;
    delete n;
    n = next;
  }
  got_.next = nullptr;
}

// Allowed only while the symbol belongs to a shared object; a symbol the linker made or a regular
// object holds trips the assertion.
void Global_symbol::set_needs_dynsym_value() {
  vantor_assert(origin_ == ORIGIN_OBJECT && object_->is_dynamic());
  needs_dynamic_value_ = true;
}

bool Global_symbol::is_from_dynobj() const {
  return origin_ == ORIGIN_OBJECT && object_is_dynamic_;
}

bool Global_symbol::is_from_pluginobj() const {
  return origin_ == ORIGIN_OBJECT && object_->as_pluginobj() != nullptr;
}

bool Global_symbol::is_common_section_index(unsigned shndx) {
  if (shndx == elf::SHN_COMMON) return true;
  // Before a target is chosen only SHN_COMMON is recognised, since the further common indexes come
  // from the target's description.
  if (parameters == nullptr || !parameters->target_valid()) return false;
  const Target_description& d = parameters->target().description();
  // A zero index in the description means the target has no such common section. Without the test
  // against zero, SHN_UNDEF, which is also 0, would be taken for a common.
  return (d.small_common_index != 0 && shndx == d.small_common_index) ||
         (d.large_common_index != 0 && shndx == d.large_common_index);
}

// Gives name@@version for the default version and name@version for another, so foo with V1 reads
// foo@@V1 or foo@V1. The symbol must have a version.
std::string Global_symbol::versioned_name() const {
  vantor_assert(version_ != nullptr);
  std::string s(name_);
  s += is_default_version_ ? "@@" : "@";
  s += version_;
  return s;
}

std::string Global_symbol::readable_name() const { return demangle_symbol(name_); }

// The output kind is settled first, then the origin. A shared or position-independent output does
// not know its load address, so only thread-local symbols get past those tests: in a shared output
// with pie() also set, and in a pie whenever the origin allows it.
bool Global_symbol::value_known_at_link_time() const {
  const General_options& o = parameters->options();
  if (o.shared()) return type() == elf::STT_TLS && o.pie();
  if (o.pie() && type() != elf::STT_TLS) return false;
  if (o.relocatable()) return false;
  bool is_static = parameters->doing_static_link();
  switch (origin_) {
    case ORIGIN_OBJECT:
      if (object_is_dynamic_) return false;
      if (!is_undefined()) return true;
      // An undefined symbol has a final value only in a static link, where no dynamic linker can
      // supply a definition later.
      return is_static;
    case ORIGIN_UNDEFINED:
      return is_static;
    default:
      return true;
  }
}

// A null result has several meanings: the symbol is undefined, absolute or common, its section has
// no output, or it belongs to a segment or a constant. Callers must be ready for it.
Output_section* Global_symbol::output_section() const {
  switch (origin_) {
    case ORIGIN_OBJECT: {
      if (!has_ordinary_section_index_ || shndx_ == elf::SHN_UNDEF) return nullptr;
      Relobj* relobj = object_->as_relobj();
      vantor_assert(relobj != nullptr);
      // Guards the table lookup below: the section index may lie past the end of the object's
      // output section table.
      if (shndx_ >= relobj->output_section_count()) return nullptr;
      Output_section* os = relobj->output_section(shndx_);
      // The table can hold a value that is not a real output section, and callers must not get
      // that as a pointer to use.
      return is_real_output_section(os) ? os : nullptr;
    }
    case ORIGIN_OUTPUT_DATA:
      return output_data_->output_section();
    case ORIGIN_SEGMENT:
    case ORIGIN_CONSTANT:
    case ORIGIN_UNDEFINED:
      return nullptr;
  }
  vantor_unreachable();
}

// Lets a script symbol go back and forth between absolute and section-relative: null makes it a
// constant, a section makes it an offset from that section's start. The value itself is not
// touched here.
void Global_symbol::set_script_section(Output_section* os) {
  vantor_assert(origin_ == ORIGIN_CONSTANT || origin_ == ORIGIN_OUTPUT_DATA);
  if (os == nullptr) {
    origin_ = ORIGIN_CONSTANT;
    return;
  }
  origin_ = ORIGIN_OUTPUT_DATA;
  output_data_ = os;
  offset_is_from_end_ = false;
}

// Only a constant really changes. For a symbol from an object or output data the section is
// already fixed, so the call just checks that os agrees; segment and undefined symbols must not
// come here.
void Global_symbol::set_output_section(Output_section* os) {
  switch (origin_) {
    case ORIGIN_OBJECT:
    case ORIGIN_OUTPUT_DATA:
      vantor_assert(output_section() == os);
      return;
    case ORIGIN_CONSTANT:
      origin_ = ORIGIN_OUTPUT_DATA;
      output_data_ = os;
      offset_is_from_end_ = false;
      return;
    default:
      vantor_unreachable();
  }
}

// Only a symbol predefined by the linker may be moved to a segment, whatever its origin was
// before.
void Global_symbol::set_output_segment(Program_segment* segment, Segment_offset_base base) {
  vantor_assert(is_linker_predefined_);
  origin_ = ORIGIN_SEGMENT;
  segment_ = segment;
  offset_base_ = base;
}

// The cast is unchecked by the language. It holds because table symbols are created in the
// target's size, which the assertion compares with the size asked for.
template <int size>
Sized_global_symbol<size>* get_sized_symbol(Global_symbol* s) {
  vantor_assert(parameters->target().get_size() == size);
  return static_cast<Sized_global_symbol<size>*>(s);
}
// The template body is in this source file, so both sizes are instantiated here for callers
// elsewhere to link against.
template Sized_global_symbol<32>* get_sized_symbol<32>(Global_symbol*);
template Sized_global_symbol<64>* get_sized_symbol<64>(Global_symbol*);

// Gives the words for a message about where a symbol was defined. Only DEFINED_IN_OBJECT looks at
// the object, and a null one gives an empty text.
const char* definition_origin_text(Definition_origin origin, const Object* object) {
  switch (origin) {
    case DEFINED_IN_OBJECT:
      return object != nullptr ? object->name().c_str() : "";
    case DEFINED_BY_COPY_RELOC:
      return "COPY reloc";
    case DEFINED_BY_DEFSYM:
      return "command line";
    case DEFINED_IN_SCRIPT:
      return "linker script";
    case DEFINED_PREDEFINED:
    case DEFINED_INCREMENTAL_BASE:
      return "linker defined";
  }
  vantor_unreachable();
}

// ---------------------------------------------------------------- warnings

void Symbol_warnings::record_warning(Global_symbol_table* symtab, const char* name,
                                     Object* object, const std::string& text) {
  // The pool's own pointer serves as the map key, so the same name always lands on the same entry.
  // A second warning for a name replaces the first, object and text together.
  const char* canonical = symtab->name_pool().add_cstring(name, true);
  warnings_[canonical] = std::make_pair(object, text);
}

// Marks a symbol only if the object that carried the warning is also the one the symbol is now
// resolved to. It reads the state at the time of the call, so it belongs after the inputs have
// been added; a name whose definition came from elsewhere gets no mark.
void Symbol_warnings::note_warnings(Global_symbol_table* symtab) {
  for (auto& w : warnings_) {
    Global_symbol* s = symtab->find_symbol(w.first, nullptr);
    if (s != nullptr && s->origin() == ORIGIN_OBJECT && s->object() == w.second.first)
      s->has_warning_ = true;
  }
}

// Compares the characters, not the pointers, so a caller may pass a name that did not come from
// the pool. The price is a walk over all warnings.
const std::pair<Object*, std::string>* Symbol_warnings::find(const char* name) const {
  for (const auto& w : warnings_)
    if (strcmp(w.first, name) == 0) return &w.second;
  return nullptr;
}

// ---------------------------------------------------------------- table

// ---------------------------------------------------------------- symbol map

std::pair<Global_symbol_table::Symbol_map::Entry*, bool>
Global_symbol_table::Symbol_map::try_emplace(std::pair<Key, Key> key, Global_symbol* symbol) {
  // Name key 0 is reserved: erase writes it into a dead entry, and grow_versioned recognises dead
  // entries by it.
  vantor_assert(key.first != 0);
  // A name without a version needs no hashing: its key is the index into by_name_. Both tables
  // store an entry's position plus one, so 0 can mean empty.
  if (key.second == 0) {
    if (key.first >= by_name_.size()) by_name_.resize(key.first + 1);
    uint32_t& index = by_name_[key.first];
    if (index != 0) return {&at(index - 1), false};
    Entry* e = make_entry(key, symbol);
    // make_entry has already raised count_, so count_ is now the new entry's position plus one.
    // The very first entry sits at position 0 and is stored as 1. The reference stays valid
    // because make_entry does not touch by_name_.
    index = count_;
    return {e, true};
  }
  // Keeps at least half the slots empty, which also guarantees that versioned_slot finds an end.
  // The table starts at 64 slots, and the 33rd pair grows it, as 33 * 2 is more than 64. This must
  // come before the slot is looked up, since growing moves every slot.
  if ((versioned_used_ + 1) * 2 > versioned_.size()) grow_versioned();
  size_t i = versioned_slot(key);
  if (versioned_[i] != 0) return {&at(versioned_[i] - 1), false};
  Entry* e = make_entry(key, symbol);
  versioned_[i] = count_;
  ++versioned_used_;
  return {e, true};
}

Global_symbol_table::Symbol_map::Entry* Global_symbol_table::Symbol_map::make_entry(
    std::pair<Key, Key> key, Global_symbol* symbol) {
  // Positions plus one are stored in 32 bits, so the count may not pass UINT32_MAX.
  vantor_assert(count_ < UINT32_MAX);
  // True exactly when the next entry would begin a new chunk. Entries live in fixed chunks and
  // never move, so an Entry pointer survives later insertions; add_from_object relies on that when
  // it inserts a second key while holding the first entry.
  if ((count_ >> chunk_bits) == chunks_.size())
    chunks_.push_back(std::make_unique<Entry[]>(size_t{1} << chunk_bits));
  Entry& e = at(count_++);
  e = Entry{key, symbol};
  ++live_;
  return &e;
}

// Returns the slot that holds the pair, or the empty slot where it would go, probing one step at a
// time. The table must not be empty: find tests for that, and try_emplace grows it first.
size_t Global_symbol_table::Symbol_map::versioned_slot(std::pair<Key, Key> key) const {
  // The high half of the product is used because its low half depends on the version key alone,
  // and names sharing a version would pile up in one place.
  uint64_t h = (uint64_t{key.first} << 32 | key.second) * 0x9e3779b97f4a7c15ull;
  // Works as a mask only because the size is a power of two: 64 at first, then doubled.
  size_t mask = versioned_.size() - 1;
  for (size_t i = static_cast<size_t>(h >> 32) & mask;; i = (i + 1) & mask) {
    // An erased entry keeps its slot but matches no pair.
    if (versioned_[i] == 0 || at(versioned_[i] - 1).first == key) return i;
  }
}

void Global_symbol_table::Symbol_map::grow_versioned() {
  std::vector<uint32_t> old = std::move(versioned_);
  versioned_.assign(std::max<size_t>(64, old.size() * 2), 0);
  for (uint32_t index : old)
    if (index != 0) {
      const Entry& e = at(index - 1);
      // An erased pair is left out of the new table, and its place in the count is given back.
      // This is the one point where dead slots go away.
      if (e.first.first == 0) {
        --versioned_used_;
        continue;
      }
      versioned_[versioned_slot(e.first)] = index;
    }
}

Global_symbol_table::Symbol_map::Entry* Global_symbol_table::Symbol_map::find(
    std::pair<Key, Key> key) const {
  if (key.second == 0) {
    if (key.first >= by_name_.size() || by_name_[key.first] == 0) return nullptr;
    return &at(by_name_[key.first] - 1);
  }
  // Needed before versioned_slot, whose mask would wrap around for a table of size 0.
  if (versioned_.empty()) return nullptr;
  size_t i = versioned_slot(key);
  return versioned_[i] == 0 ? nullptr : &at(versioned_[i] - 1);
}

// A plain name's slot is cleared, so the name can be inserted again as a fresh entry. The storage
// of the erased entry is not reused: live_ goes down but count_ does not.
void Global_symbol_table::Symbol_map::erase(std::pair<Key, Key> key) {
  Entry* e = find(key);
  if (e == nullptr) return;
  if (key.second == 0) by_name_[key.first] = 0;
  // For a versioned pair the slot itself stays occupied, so probes that run across it still reach
  // the pairs behind it. With key {0, 0} the entry can match no lookup.
  e->first = {0, 0};
  --live_;
}

void Global_symbol_table::Symbol_map::reserve(size_t expected) {
  // Modestly: the tables grow as they fill.
  by_name_.reserve(std::min<size_t>(expected, 1u << 16));
}

// ---------------------------------------------------------------- table

Global_symbol_table::Global_symbol_table(unsigned expected_count,
                                         const Version_script_rules* version_script)
    : version_script_(version_script) {
  // The count is only a hint; both tables grow past it when needed.
  table_.reserve(expected_count);
  namepool_.reserve_capacity(expected_count);
}

void Global_symbol_table::reserve_symbols(size_t count) {
  // Name keys index the map: the pool's names so far are counted too.
  table_.reserve_exactly(namepool_.entry_count() + count);
  namepool_.reserve_exactly(count);
  order_.reserve(order_.size() + count);
}

// Symbols are built by placement new inside raw blocks, so freeing the blocks would not run their
// destructors. The loop runs while the blocks, which are members, still exist.
Global_symbol_table::~Global_symbol_table() {
  // Both sizes of symbol add only plain values to Global_symbol; the back
  // end's own symbols are its to destroy.
  for (Global_symbol* s : order_)
    if (!s->made_by_target_) s->~Global_symbol();
}

namespace {
// The first blocks are small, for small links; past them, with threads,
// every block is a large one.
constexpr size_t small_symbol_block_bytes = 128 * 1024;
// Eight blocks of 128 KiB make 1 MiB of symbols before large blocks come into use.
constexpr size_t small_symbol_blocks = 8;
// The large blocks taken before the next one is made ahead of its need.
constexpr size_t large_blocks_before_spare = 4;
// new_symbol puts symbols back to back with no padding. That keeps each one aligned only if both
// sizes are multiples of the alignment.
static_assert(alignof(Sized_global_symbol<64>) <= alignof(std::max_align_t) &&
              sizeof(Sized_global_symbol<32>) % alignof(Sized_global_symbol<64>) == 0 &&
              sizeof(Sized_global_symbol<64>) % alignof(Sized_global_symbol<64>) == 0);
size_t symbol_bytes(int size) {
  return size == 32 ? sizeof(Sized_global_symbol<32>) : sizeof(Sized_global_symbol<64>);
}
}  // namespace

// Takes the next bytes of the last block and opens a new block when they do not fit; what is left
// of the old one stays unused. Symbols never move, so pointers to them stay good until the table
// is destroyed or drop_last_symbol removes them.
Global_symbol* Global_symbol_table::new_symbol(int size) {
  size_t bytes = symbol_bytes(size);
  if (symbol_blocks_.empty() ||
      symbol_block_used_ + bytes > symbol_blocks_.back().get_deleter().bytes) {
    // The options may not be set yet when early symbols are made, so their validity is tested
    // before threads() is read.
    bool large = symbol_blocks_.size() >= small_symbol_blocks && parameters->options_valid() &&
                 parameters->options().threads();
    if (large && spare_symbol_block_ != nullptr)
      symbol_blocks_.push_back(std::move(spare_symbol_block_));
    else
      symbol_blocks_.push_back(
          make_large_block(large ? large_block_unit : small_symbol_block_bytes));
    // The offset always refers to the last block, so it starts again whenever one is added.
    symbol_block_used_ = 0;
    // The symbols are added one object after the other, and every other
    // thread of the first phase waits for that: in a link that has taken
    // a few large blocks, the next one's huge pages are faulted in beside
    // it while this one fills (a small link would only hold one more).
    if (large && symbol_blocks_.size() >= small_symbol_blocks + large_blocks_before_spare) {
      // Reached from the twelfth block on, that is after eight small and four large ones. The
      // spare is taken by the next call that runs out of room.
      spare_symbol_block_ = make_large_block(large_block_unit);
      populate_large_block_beside(spare_symbol_block_.get(), large_block_unit);
    }
  }
  void* place = symbol_blocks_.back().get() + symbol_block_used_;
  symbol_block_used_ += bytes;
  Global_symbol* s;
  if (size == 32)
    s = new (place) Sized_global_symbol<32>;
  else
    s = new (place) Sized_global_symbol<64>;
  // order_ lists every symbol in order of creation, whoever made it. The destructor walks it, and
  // drop_last_symbol depends on its last element.
  order_.push_back(s);
  return s;
}

namespace {

// The back end's answer to a new symbol, as it stands.
template <int size>
Global_symbol* target_made_symbol(const char* name, unsigned char type, Object* object,
                                  unsigned shndx, uint64_t value) {
  // The make_symbol hook belongs to the class for one size and byte order, so the byte order picks
  // the cast. A null answer means the back end declines the symbol.
  Target& target = parameters->target();
  return target.is_big_endian()
             ? static_cast<Sized_target<size, true>&>(target).make_symbol(name, type, object,
                                                                           shndx, value)
             : static_cast<Sized_target<size, false>&>(target).make_symbol(name, type, object,
                                                                            shndx, value);
}

}  // namespace

template <int size>
Sized_global_symbol<size>* Global_symbol_table::make_new_symbol(const char* name,
                                                                unsigned char type, Object* object,
                                                                unsigned shndx, uint64_t value) {
  // Without the hook the symbol comes from the table's own blocks. With it the result may be null,
  // and the caller must then undo its map entries, as add_from_object does.
  if (!parameters->target().has_make_symbol())
    return static_cast<Sized_global_symbol<size>*>(new_symbol(size));
  Global_symbol* made = target_made_symbol<size>(name, type, object, shndx, value);
  if (made == nullptr) return nullptr;
  // Records who owns the memory. The destructor and drop_last_symbol leave such a symbol's storage
  // to the back end.
  made->made_by_target_ = true;
  order_.push_back(made);
  return static_cast<Sized_global_symbol<size>*>(made);
}

template Sized_global_symbol<32>* Global_symbol_table::make_new_symbol<32>(const char*,
                                                                          unsigned char, Object*,
                                                                          unsigned, uint64_t);
template Sized_global_symbol<64>* Global_symbol_table::make_new_symbol<64>(const char*,
                                                                          unsigned char, Object*,
                                                                          unsigned, uint64_t);

// Undoes the latest new_symbol or make_new_symbol. It works for the newest symbol only and does
// not look at the map, so no entry may still point to the symbol.
void Global_symbol_table::drop_last_symbol(Global_symbol* sym) {
  vantor_assert(!order_.empty() && order_.back() == sym);
  order_.pop_back();
  if (sym->made_by_target_) return;
  size_t bytes = symbol_bytes(parameters->target().get_size());
  sym->~Global_symbol();
  // The bytes are handed back only if the symbol is the last thing in the current block; the next
  // new_symbol then builds in the same place.
  if (symbol_block_used_ >= bytes &&
      reinterpret_cast<unsigned char*>(sym) ==
          symbol_blocks_.back().get() + symbol_block_used_ - bytes)
    symbol_block_used_ -= bytes;
}

// Looks up without adding anything to the pool: a name or version the pool has never seen cannot
// belong to a symbol. A null version asks for the plain name, which may give a versioned symbol
// when that version is the default.
Global_symbol* Global_symbol_table::find_symbol(const char* name, const char* version) const {
  Key name_key = 0, version_key = 0;
  if (namepool_.find(name, &name_key) == nullptr) return nullptr;
  if (version != nullptr && namepool_.find(version, &version_key) == nullptr) return nullptr;
  const Symbol_map::Entry* p = table_.find({name_key, version_key});
  return p == nullptr ? nullptr : p->second;
}

// Objects may already hold pointers to `from`, so it stays alive and is only marked; whoever meets
// the mark asks forwarded_symbol for the real one. Neither end may be a forwarder at this moment.
void Global_symbol_table::make_forwarder(Global_symbol* from, Global_symbol* to) {
  vantor_assert(from != to && !from->is_forwarder() && !to->is_forwarder());
  forwarders_[from] = to;
  from->is_forwarder_ = true;
}

// Follows one step only, and only for a symbol marked by make_forwarder; test is_forwarder before
// calling.
Global_symbol* Global_symbol_table::forwarded_symbol(Global_symbol* s) const {
  auto p = forwarders_.find(s);
  vantor_assert(p != forwarders_.end());
  return p->second;
}

Dynobj* Global_symbol_table::get_copy_source(Global_symbol* s) const {
  vantor_assert(s->is_copy_relocated());
  auto p = copied_symbol_dynobjs_.find(s);
  vantor_assert(p != copied_symbol_dynobjs_.end());
  return p->second;
}

// An undefined symbol is passed over, since its definition must still come from elsewhere. It gets
// another chance when a later object defines it, because note_added calls here after every
// addition. The second test keeps a symbol from standing twice in forced_locals_.
void Global_symbol_table::make_forced_local(Global_symbol* s) {
  if (s->is_undefined()) return;
  if (s->is_forced_local()) return;
  s->is_forced_local_ = true;
  forced_locals_.push_back(s);
}

// With no folding set up there is no icf_, and the answer is no.
bool Global_symbol_table::section_was_folded(Relobj* object, unsigned shndx) const {
  return icf_ != nullptr && icf_->section_was_folded(object, shndx);
}

// Applies --wrap to one name. With --wrap malloc, malloc becomes __wrap_malloc and __real_malloc
// becomes malloc. An unaffected name comes back as the same pointer with *key untouched, and the
// caller tells the cases apart by comparing pointers.
const char* Global_symbol_table::wrap_symbol_name(const char* name, Key* key) {
  const std::unordered_set<std::string>& wrap = parameters->options().wrap();
  char lead = parameters->target().description().wrap_prefix_char;
  const char* rest = name;
  // On a target that puts a character before each name, it is set aside for the comparison and put
  // back in front afterwards: with '_' as the character, _malloc becomes ___wrap_malloc.
  bool has_lead = lead != '\0' && *name == lead;
  if (has_lead) ++rest;
  std::string out;
  if (wrap.count(rest) != 0) {
    out = has_lead ? std::string(1, lead) : std::string();
    out += "__wrap_";
    out += rest;
  } else if (strncmp(rest, "__real_", 7) == 0 && wrap.count(rest + 7) != 0) {
    out = has_lead ? std::string(1, lead) : std::string();
    out += rest + 7;
  } else {
    return name;
  }
  return namepool_.add_cstring(out.c_str(), true, key);
}

void Global_symbol_table::report_statistics() const {
  fprintf(stderr, _("%s: symbol table entries: %zu; buckets: %zu\n"), linker_program_name,
          table_.size(), table_.bucket_count());
  namepool_.report_statistics("symbol table stringpool");
}

bool Global_symbol_table::version_script_applies() const {
  return version_script_ != nullptr && version_script_->is_finalized() &&
         !version_script_->empty();
}

// Returns true when a rule of the script covers the name. The version outputs are written only if
// the rule has a tag, and nothing is written on false, so callers set their defaults beforehand.
bool Global_symbol_table::version_script_lookup(const char* name, const char** version,
                                                Key* version_key, bool* is_default,
                                                bool* forced_local) {
  if (!version_script_applies()) return false;
  std::string tag;
  bool is_global = true;
  if (!version_script_->get_symbol_version(name, &tag, &is_global)) return false;
  if (!tag.empty()) {
    *version = namepool_.add_cstring(tag.c_str(), true, version_key);
    *is_default = true;
  }
  *forced_local = !is_global;
  return true;
}

// Ties the plain name to a symbol that is its default version, so that foo and foo@@V1 lead to one
// symbol. default_is_new says whether default_entry was inserted just now and still holds null.
void Global_symbol_table::define_default_version(Global_symbol* sym, bool default_is_new,
                                                 Symbol_map::Entry* default_entry) {
  if (parameters->target().get_size() == 32)
    define_default_version_sized(static_cast<Sized_global_symbol<32>*>(sym), default_is_new,
                                 default_entry);
  else
    define_default_version_sized(static_cast<Sized_global_symbol<64>*>(sym), default_is_new,
                                 default_entry);
}

template <int size>
void Global_symbol_table::define_default_version_sized(Sized_global_symbol<size>* sym,
                                                       bool default_is_new,
                                                       Symbol_map::Entry* default_entry) {
  // Nobody has used the plain name yet, so its entry simply points to the versioned symbol.
  if (default_is_new) {
    default_entry->second = sym;
    sym->is_default_version_ = true;
    return;
  }
  auto* u = static_cast<Sized_global_symbol<size>*>(default_entry->second);
  if (u == sym) return;
  // Another version already answers to the plain name and keeps it; sym can then be found only
  // with its version.
  if (u->version() != nullptr) {
    vantor_assert(u->version() != sym->version());
    return;
  }
  // These three tests keep the symbols apart: a symbol with restricted visibility is not joined
  // with one from a shared object, in either direction, and a definition in one shared object is
  // not joined with a symbol from another.
  bool sym_shared = sym->is_from_dynobj(), u_shared = u->is_from_dynobj();
  if (sym->visibility() != elf::STV_DEFAULT && u_shared) return;
  if (u->visibility() != elf::STV_DEFAULT && sym_shared) return;
  if (sym_shared && u_shared && u->is_defined() && u->object() != sym->object()) return;
  // An unversioned symbol seen first that is this version's definition
  // too: merge it into the versioned one.
  if (u->origin() != ORIGIN_OBJECT) {
    // A linker-made or command-line symbol entered before the first
    // name@@version definition: keep them apart.
    return;
  }
  // Rebuilds an ELF record from u, so that the normal resolution rules can weigh it against sym as
  // though its object were being read now.
  elf::Sym usym{};
  usym.st_value = u->value();
  usym.st_size = u->symsize();
  usym.st_info = elf::elf_st_info(u->binding(), u->type());
  usym.st_other = u->st_other();
  bool ordinary;
  unsigned ushndx = u->shndx(&ordinary);
  // The record's field has only 16 bits. The full section number is passed to resolve separately,
  // so a large one is not lost.
  usym.st_shndx = static_cast<uint16_t>(ushndx);
  resolve(sym, usym, ushndx, ordinary, ushndx, u->object(), nullptr, true);
  // u may have been seen in several files, while resolve is told of one object only, so its
  // history is carried over by hand.
  if (u->seen_in_regular()) sym->seen_in_regular_ = true;
  if (u->seen_in_shared()) sym->seen_in_shared_ = true;
  if (parameters->options().gc_sections() && sym->seen_in_shared() && !sym->is_from_dynobj() &&
      sym->origin() == ORIGIN_OBJECT)
    gc_mark_symbol(sym);
  // From here on u is only a signpost to sym, and the plain name is moved to sym directly, so new
  // lookups do not meet the forwarder.
  make_forwarder(u, sym);
  default_entry->second = sym;
  // A count other than zero turns off the shortcut in add_incremental_symbol_again, which trusts
  // that plain names still lead where they did.
  ++plain_entries_moved_;
  sym->is_default_version_ = true;
}

// ---------------------------------------------------------------- adding

template <int size>
Sized_global_symbol<size>* Global_symbol_table::add_from_object(
    Object* object, const char* name, Key name_key, const char* version, Key version_key,
    bool is_default_version, const elf::Sym& sym, unsigned shndx, bool is_ordinary,
    unsigned orig_shndx) {
  const General_options& options = parameters->options();
  if (!options.trace_symbol().empty() && options.trace_symbol().count(name) != 0)
    link_info(orig_shndx != elf::SHN_UNDEF ? _("%s: definition of %s") : _("%s: reference to %s"),
              object->name().c_str(), name);

  // orig_shndx is tested, not shndx: a definition in a discarded section has shndx set to
  // SHN_UNDEF but must not be renamed like a reference.
  if (orig_shndx == elf::SHN_UNDEF && !options.wrap().empty()) {
    const char* wrapped = wrap_symbol_name(name, &name_key);
    if (wrapped != name) {
      // The replaced name is looked up without a version, since the version given belonged to the
      // old name.
      name = wrapped;
      version = nullptr;
      version_key = 0;
    }
  }

  // Three cases follow: the pair is known already; a default version meets a plain symbol without
  // a version; or a new symbol is made. Entries inserted here hold null until a symbol is stored,
  // so every early return must erase them.
  auto ins = table_.try_emplace(std::make_pair(name_key, version_key), nullptr);
  Symbol_map::Entry* insdefault = nullptr;
  bool default_is_new = false;
  if (is_default_version) {
    auto d = table_.try_emplace(std::make_pair(name_key, Key{0}), nullptr);
    insdefault = d.first;
    default_is_new = d.second;
  }

  Sized_global_symbol<size>* ret;
  // Taken before resolution, which can change the symbol's state. note_added compares before and
  // after, and for a new symbol both stay false.
  bool was_undefined = false, was_common = false;
  // A back end making its own symbols claims some of a processor-specific
  // type (a register declaration, say) whatever the name means already.
  const unsigned char type = elf::elf_st_type(sym.st_info);
  if (!ins.second && type >= elf::STT_LOPROC && type <= elf::STT_HIPROC &&
      parameters->target().has_make_symbol() &&
      target_made_symbol<size>(name, type, object, shndx, sym.st_value) == nullptr) {
    // Only the plain entry can be new here, as the versioned pair existed. Left behind, it would
    // hand a null symbol to the next lookup.
    if (default_is_new) table_.erase(std::make_pair(name_key, Key{0}));
    return nullptr;
  }
  if (!ins.second) {
    ret = static_cast<Sized_global_symbol<size>*>(ins.first->second);
    vantor_assert(ret != nullptr);
    was_undefined = ret->is_undefined();
    was_common = ret->is_common() && !ret->is_from_pluginobj();
    // The new occurrence competes with what the symbol already is; ret stays the same object
    // whichever side wins, so pointers to it remain valid.
    resolve_existing(ret, sym, shndx, is_ordinary, orig_shndx, object, version,
                     is_default_version);
    if (is_default_version) {
      define_default_version(ret, default_is_new, insdefault);
    } else if (version != nullptr && ret->version() != nullptr && ret->origin() == ORIGIN_OBJECT &&
               ret->object() == object && is_ordinary && ret->shndx_ == shndx &&
               ret->has_ordinary_section_index_ && ret->is_default_version_) {
      // The object defines the symbol again as a hidden version.  (An entry
      // under a version key whose symbol has none, as a damaged object's
      // empty version can give, is no such definition.)
      ret->is_default_version_ = false;
      // Happens when foo@@V1 is followed by foo@V1 in the same section of the same object: the
      // plain name foo no longer leads to it. The move is counted for the same reason as in
      // define_default_version_sized.
      table_.erase(std::make_pair(name_key, Key{0}));
      ++plain_entries_moved_;
    }
  } else if (is_default_version && !default_is_new && insdefault->second->version() == nullptr) {
    // The plain foo was seen first and foo@@V1 arrives now. No second symbol is needed, so no
    // forwarder either: the existing one is resolved with the new occurrence and stored under both
    // keys.
    ret = static_cast<Sized_global_symbol<size>*>(insdefault->second);
    vantor_assert(ret != nullptr);
    was_undefined = ret->is_undefined();
    was_common = ret->is_common() && !ret->is_from_pluginobj();
    resolve_existing(ret, sym, shndx, is_ordinary, orig_shndx, object, version,
                     is_default_version);
    ins.first->second = ret;
    ret->is_default_version_ = true;
  } else {
    ret = make_new_symbol<size>(name, type, object, shndx, sym.st_value);
    if (ret == nullptr) {
      // The back end will not have it (a register declaration, say).
      if (default_is_new) table_.erase(std::make_pair(name_key, Key{0}));
      table_.erase(std::make_pair(name_key, version_key));
      return nullptr;
    }
    // Runs before the seen flags below are set. The entry in the map still holds null at this
    // point and is filled a few lines further down.
    ret->init_object(name, version, object, sym, shndx, is_ordinary);
    if (object->is_dynamic())
      ret->seen_in_shared_ = true;
    else
      ret->seen_in_regular_ = true;
    // A plugin's claimed file is not real ELF, so a symbol known only from there stays without
    // this mark.
    if (object->as_pluginobj() == nullptr) ret->seen_in_real_elf_ = true;
    ins.first->second = ret;
    // A default version whose plain name another version already answers
    // to (two objects give the name different default versions) stays a
    // symbol of its own: the first default keeps the plain name.
    if (is_default_version && default_is_new) {
      // The plain name was free, so it leads to the new symbol as well.
      insdefault->second = ret;
      ret->is_default_version_ = true;
    }
  }

  // Reached on every path that ends with a symbol, new or old, so counts and lists are kept in one
  // place.
  note_added(ret, was_undefined, was_common, shndx, is_ordinary);
  return ret;
}

template <int size>
void Global_symbol_table::resolve_existing(Sized_global_symbol<size>* ret, const elf::Sym& sym,
                                           unsigned shndx, bool is_ordinary, unsigned orig_shndx,
                                           Object* object, const char* version,
                                           bool is_default_version) {
  resolve(ret, sym, shndx, is_ordinary, orig_shndx, object, version, is_default_version);
  // A shared object refers to or defines this name and a regular object holds it, so the use is
  // invisible to section garbage collection and the symbol is marked by hand.
  if (parameters->options().gc_sections() && ret->seen_in_shared() &&
      ret->origin() == ORIGIN_OBJECT && !ret->object()->is_dynamic())
    gc_mark_symbol(ret);
}

template <int size>
void Global_symbol_table::note_added(Sized_global_symbol<size>* ret, bool was_undefined,
                                     bool was_common, unsigned shndx, bool is_ordinary) {
  const General_options& options = parameters->options();
  // Counts only the change into the undefined state; a symbol referred to by ten objects is
  // counted once. The count is not lowered here when a definition arrives, so it is no tally of
  // what is undefined now.
  if (!was_undefined && ret->is_undefined()) {
    ++undefined_count_;
    Plugin_registry* plugins = options.plugin_registry;
    if (plugins != nullptr) plugins->track_undefined_symbol(ret);
  }
  // A common enters a list only when it becomes one, so repeated commons are not listed twice.
  // Plugin commons are left out both here and in was_common, so a real object's common that
  // replaces one is still listed.
  if (!was_common && ret->is_common() && !ret->is_from_pluginobj()) {
    const Target_description& d = parameters->target().description();
    // Tested before the section indexes: a thread-local common goes to its own list whatever index
    // it came with.
    if (ret->type() == elf::STT_TLS)
      tls_commons_.push_back(ret);
    else if (!is_ordinary && d.small_common_index != 0 && shndx == d.small_common_index)
      small_commons_.push_back(ret);
    else if (!is_ordinary && d.large_common_index != 0 && shndx == d.large_common_index)
      large_commons_.push_back(ret);
    else
      commons_.push_back(ret);
  }
  // Read after resolution, so this is the visibility all files seen so far agree on, not just that
  // of the latest one.
  unsigned vis = ret->visibility();
  unsigned bind = ret->binding();
  // Hidden and internal symbols cannot be seen outside the output, so they become local. A
  // relocatable output is exempt, since a later link still has to bind them across objects.
  if ((vis == elf::STV_HIDDEN || vis == elf::STV_INTERNAL) &&
      (bind == elf::STB_GLOBAL || bind == elf::STB_WEAK || bind == elf::STB_ZOV_UNIQUE) &&
      !options.relocatable())
    make_forced_local(ret);
}


// Adds the global part of an object's symbol table; `symbols` starts behind the local_count local
// entries. out receives one pointer per symbol, null for one rejected or declined, and must have
// room for count. name_hashes may be null; the names are then scanned and hashed here.
template <int size, bool big>
void Global_symbol_table::add_from_relobj(Relobj* relobj, const unsigned char* symbols,
                                          size_t count, size_t local_count, const char* names,
                                          size_t names_size, const Symbol_name_hash* name_hashes,
                                          std::vector<Global_symbol*>* out, size_t* defined) {
  auto* object = static_cast<Sized_relobj_file<size, big>*>(relobj);
  const General_options& options = parameters->options();
  const bool just_symbols =
      object->input_file() != nullptr && object->input_file()->symbols_only();
  *defined = 0;
  // How far ahead of its lookup a name's slot in the pool is loaded, then
  // the characters of the name found there with the name's place in the
  // symbol map, then its entry there, then the symbol (a name already
  // known is most often one that another object defines or refers to).
  constexpr size_t prefetch_distance = 16, entry_distance = 8, map_entry_distance = 5,
                   symbol_distance = 2, name_distance = 8;
  // Loads the slots for the first 16 names; the loop below then always asks for the one 16 places
  // ahead.
  if (name_hashes != nullptr)
    for (size_t i = 0; i < count && i < prefetch_distance; ++i)
      namepool_.prefetch(name_hashes[i].hash);
  for (size_t i = 0; i < count; ++i) {
    (*out)[i] = nullptr;
    if (name_hashes != nullptr) {
      if (i + prefetch_distance < count)
        namepool_.prefetch(name_hashes[i + prefetch_distance].hash);
      if (i + entry_distance < count) {
        namepool_.prefetch_entry(name_hashes[i + entry_distance].hash);
        table_.prefetch_place(namepool_.likely_key(name_hashes[i + entry_distance].hash));
      }
      if (i + map_entry_distance < count)
        table_.prefetch_entry(namepool_.likely_key(name_hashes[i + map_entry_distance].hash));
      if (i + symbol_distance < count)
        table_.prefetch_symbol(namepool_.likely_key(name_hashes[i + symbol_distance].hash));
    }
    if (i + name_distance < count) {
      uint32_t ahead = elf::Endian<big>::r32(symbols + (i + name_distance) * elf::Sizes<size>::sym);
      // The offset ahead has not been checked yet, so it is compared with the size of the name
      // table before use.
      if (ahead < names_size) __builtin_prefetch(names + ahead);
    }
    elf::Sym sym = elf::Records<size, big>::sym(symbols + i * elf::Sizes<size>::sym);
    // A damaged name offset costs this symbol only: it is reported, its place in out stays null,
    // and the rest are still added.
    if (sym.st_name >= names_size) {
      object->report_error(_("bad global symbol name offset %u at %zu"), sym.st_name, i);
      continue;
    }
    const char* name = names + sym.st_name;
    // Both marker names begin with two underscores, so two character tests spare nearly every
    // symbol the string comparisons.
    if (!options.relocatable() && name[0] == '_' && name[1] == '_' &&
        (strcmp(name, "__zov_lto_slim") == 0 || strcmp(name, "___zov_lto_slim") == 0))
      link_info(_("%s: plugin needed to handle lto object"), object->name().c_str());

    unsigned st_shndx = sym.st_shndx;
    bool is_ordinary = true;
    unsigned shndx = st_shndx, orig_shndx = st_shndx;
    bool discarded = false;
    // Reserved indexes stand for things like absolute or common, not for sections. SHN_XINDEX is
    // the exception: it says the real number is kept in another table, and is handled below.
    if (st_shndx >= elf::SHN_LORESERVE && st_shndx != elf::SHN_XINDEX) {
      is_ordinary = false;
      orig_shndx = elf::SHN_UNDEF;
      ++*defined;
    } else {
      if (st_shndx == elf::SHN_XINDEX) {
        // That table is indexed by position in the whole symbol table, so the locals are added:
        // with 10 locals, global 3 is looked up at 13.
        shndx = object->resolve_extended_shndx(static_cast<unsigned>(local_count + i),
                                               &is_ordinary);
        orig_shndx = shndx;
      }
      if (shndx != elf::SHN_UNDEF) {
        // Counted before the section is checked, so a definition whose section was discarded is
        // included.
        ++*defined;
        if (shndx >= object->shnum()) {
          // A bad index from the file is the file's fault, not ours.
          object->report_error(_("bad section index %u for global symbol %zu"), shndx,
                               local_count + i);
          continue;
        }
        bool kept = shndx < object->output_section_count() &&
                    object->output_section(shndx) != nullptr;
        // A folded section has no output of its own, yet its symbols remain definitions. A section
        // dropped for any other reason turns the symbol into a reference, which another object's
        // copy can satisfy.
        if (!kept && !section_was_folded(object, shndx)) {
          shndx = elf::SHN_UNDEF;
          discarded = true;
        }
      }
    }

    const char* version = nullptr;
    Key name_key = 0, version_key = 0;
    bool is_default = false, local_by_script = false;
    // Up to the first '@' or the end, as hashed when the object was read.
    const char* at;
    if (name_hashes != nullptr)
      at = name + name_hashes[i].length;
    else
      at = strchrnul(name, '@');
    // Splits a name that carries its version: foo@@V1 gives name foo and default version V1,
    // foo@V1 the same but not default. When an old output is patched, the '@' stays part of the
    // name.
    if (*at == '@' && !parameters->patching_old_output()) {
      const char* v = at + 1;
      if (*v == '@') {
        is_default = true;
        ++v;
      }
      version = namepool_.add_cstring(v, true, &version_key);
      size_t length = static_cast<size_t>(at - name);
      // The name ends at the '@', not at a zero byte, so it is added by length. The stored hash
      // covers just these characters.
      name = name_hashes != nullptr
                 ? namepool_.add_with_hash(name, length, name_hashes[i].hash, true, &name_key)
                 : namepool_.add_with_length(name, length, true, &name_key);
    } else {
      // Only definitions are given a version by the script; a reference stays plain and binds to
      // whatever the plain name leads to.
      if (version_script_ != nullptr && shndx != elf::SHN_UNDEF)
        version_script_lookup(name, &version, &version_key, &is_default, &local_by_script);
      // The stored hash reaches only to the first '@'. While patching, a name can contain one
      // here, and must then be hashed whole by add_cstring.
      if (name_hashes != nullptr && *at == 0)
        name = namepool_.add_with_hash(name, static_cast<size_t>(at - name),
                                       name_hashes[i].hash, true, &name_key);
      else
        name = namepool_.add_cstring(name, true, &name_key);
    }

    if (just_symbols) {
      // In a relocatable file values count from the start of their section, so the section's
      // address is added: value 0x10 in a section at 0x4000 becomes 0x4010. The result is then
      // treated as absolute.
      if (orig_shndx != elf::SHN_UNDEF && is_ordinary && object->elf_file_type() == elf::ET_REL)
        sym.st_value += object->do_section_header(orig_shndx).sh_addr;
      shndx = elf::SHN_ABS;
      is_ordinary = false;
    }
    // Definitions from such an object become hidden, which makes note_added force them local.
    // Plain references keep their visibility, since they must still bind to other files. An
    // internal symbol is stricter already and is left alone.
    if (object->no_export() && (just_symbols || !(is_ordinary && shndx == elf::SHN_UNDEF))) {
      unsigned vis = sym.st_other & 3;
      if (vis == elf::STV_DEFAULT || vis == elf::STV_PROTECTED)
        sym.st_other = static_cast<unsigned char>((sym.st_other & ~3u) | elf::STV_HIDDEN);
    }

    // The indirect-function type belongs to a definition: a reference (or
    // a definition whose section is gone) so typed names a plain function,
    // which only a definition elsewhere may make indirect.
    if (is_ordinary && shndx == elf::SHN_UNDEF &&
        elf::elf_st_type(sym.st_info) == elf::STT_ZOV_IFUNC && !options.relocatable())
      sym.st_info = elf::elf_st_info(elf::elf_st_bind(sym.st_info), elf::STT_FUNC);
    Sized_global_symbol<size>* res =
        add_from_object<size>(object, name, name_key, version, version_key, is_default, sym,
                              shndx, is_ordinary, orig_shndx);
    if (res == nullptr) continue;
    // Has to wait until the symbol exists and is resolved, because make_forced_local ignores one
    // that is undefined.
    if (local_by_script) make_forced_local(res);
    // A definition visible outside the output may be used by code this link never sees, so it is
    // kept from garbage collection. Tested after the script has had its say, as a forced local is
    // not exported.
    if (options.gc_sections() && !res->is_forced_local() &&
        (res->visibility() == elf::STV_DEFAULT || res->visibility() == elf::STV_PROTECTED) &&
        res->origin() == ORIGIN_OBJECT && !res->object()->is_dynamic() &&
        (options.shared() || options.export_dynamic()))
      gc_mark_symbol(res);
    // Set after the addition, so that a later look at an undefined symbol can tell that a
    // definition existed but its section was dropped.
    if (discarded) res->in_discarded_section_ = true;
    (*out)[i] = res;
  }
}

Global_symbol* Global_symbol_table::add_plugin_symbol(Pluginobj* object, const char* name,
                                                      const char* version,
                                                      const elf::Sym& sym) {
  // Plugin symbols take the same path as incremental ones; add_from_object recognises them by
  // as_pluginobj.
  return add_incremental_symbol(static_cast<Object*>(object), name, version, sym);
}

Global_symbol* Global_symbol_table::add_incremental_symbol(Object* object, const char* name,
                                                           const char* version,
                                                           const elf::Sym& sym, Key* kept_key,
                                                           const Symbol_name_hash* name_hash) {
  if (name == nullptr) return nullptr;
  unsigned shndx = sym.st_shndx;
  // A reserved index counts as no section. SHN_XINDEX is not looked up here, so it is treated as
  // reserved too.
  bool is_ordinary = shndx < elf::SHN_LORESERVE;
  Key name_key = 0, version_key = 0;
  bool local_by_script = false, is_default = false;
  if (version != nullptr) {
    // A version given by the caller is entered as not default, since is_default stays false; only
    // the version script can set it here.
    version = namepool_.add_cstring(version, true, &version_key);
  } else if (version_script_ != nullptr && shndx != elf::SHN_UNDEF) {
    version_script_lookup(name, &version, &version_key, &is_default, &local_by_script);
  }
  // kept_key lets a caller add the same name again without hashing it: it receives the pool key
  // the first time and supplies it afterwards. It must start at 0, and one kept key must go with
  // one name.
  if (kept_key != nullptr && *kept_key != 0) {
    name_key = *kept_key;
    name = namepool_.get_string_from_key(name_key);
  } else {
    name = name_hash != nullptr
               ? namepool_.add_with_hash(name, name_hash->length, name_hash->hash, true, &name_key)
               : namepool_.add_cstring(name, true, &name_key);
    if (kept_key != nullptr) *kept_key = name_key;
  }
  Global_symbol* res;
  if (parameters->target().get_size() == 32)
    res = add_from_object<32>(object, name, name_key, version,
                              version_key, is_default, sym, shndx, is_ordinary, shndx);
  else
    res = add_from_object<64>(object, name, name_key, version,
                              version_key, is_default, sym, shndx, is_ordinary, shndx);
  if (res != nullptr && local_by_script) make_forced_local(res);
  return res;
}

// A shortcut for a symbol whose address the caller already has. Null means the shortcut does not
// apply and nothing was changed, so the caller must go through add_incremental_symbol.
Global_symbol* Global_symbol_table::add_incremental_symbol_again(Object* object,
                                                                 Global_symbol* known,
                                                                 const elf::Sym& sym) {
  // The name would find `known` unless a version moved it, a version
  // script gave it one, or a wrapped reference went elsewhere.
  const General_options& options = parameters->options();
  if (plain_entries_moved_ != 0 || version_script_applies() || !options.wrap().empty())
    return nullptr;
  const unsigned shndx = sym.st_shndx;
  const bool is_ordinary = shndx < elf::SHN_LORESERVE;
  if (!options.trace_symbol().empty() && options.trace_symbol().count(known->name()) != 0)
    link_info(shndx != elf::SHN_UNDEF ? _("%s: definition of %s") : _("%s: reference to %s"),
              object->name().c_str(), known->name());
  // Does what add_from_object does for a known pair without a version, minus the lookup. The state
  // is again noted before resolving, or note_added could not see the change.
  auto again = [&](auto* ret) {
    const bool was_undefined = ret->is_undefined();
    const bool was_common = ret->is_common() && !ret->is_from_pluginobj();
    resolve_existing(ret, sym, shndx, is_ordinary, shndx, object, nullptr, false);
    note_added(ret, was_undefined, was_common, shndx, is_ordinary);
  };
  if (parameters->target().get_size() == 32)
    again(static_cast<Sized_global_symbol<32>*>(known));
  else
    again(static_cast<Sized_global_symbol<64>*>(known));
  return known;
}

template <int size, bool big>
void Global_symbol_table::add_from_dynobj(Dynobj* object, const unsigned char* symbols,
                                          size_t count, const char* names, size_t names_size,
                                          const unsigned char* versym, size_t versym_size,
                                          const std::vector<const char*>& version_map,
                                          std::vector<Global_symbol*>* out, size_t* defined) {
  *defined = 0;
  if (object->input_file() != nullptr && object->input_file()->symbols_only()) {
    link_error(_("--just-symbols does not make sense with a shared object"));
    return;
  }
  // Without the version table, every symbol below takes the unversioned path.
  if (parameters->patching_old_output()) versym = nullptr;
  // Each entry has two bytes: 10 bytes cover 5 symbols, so a count of 6 is refused. The loop reads
  // entry i without further tests.
  if (versym != nullptr && versym_size / 2 < count) {
    object->report_error(_("too few symbol versions"));
    return;
  }
  std::vector<Sized_global_symbol<size>*> candidates;
  for (size_t i = 0; i < count; ++i) {
    if (out != nullptr) (*out)[i] = nullptr;
    // raw keeps the record as read, because sym loses its protected visibility below and that is
    // still needed after the addition.
    const elf::Sym raw = elf::Records<size, big>::sym(symbols + i * elf::Sizes<size>::sym);
    elf::Sym sym = raw;
    unsigned bind = elf::elf_st_bind(sym.st_info);
    unsigned vis = sym.st_other & 3;
    // Local, internal and hidden symbols cannot be bound from outside the library, so they do not
    // enter the table.
    if (bind == elf::STB_LOCAL) continue;
    if (vis == elf::STV_INTERNAL || vis == elf::STV_HIDDEN) continue;
    // Protection limits only how the library binds its own references; for everyone else the
    // symbol is an ordinary one.
    if (vis == elf::STV_PROTECTED) sym.st_other = static_cast<unsigned char>(sym.st_other & ~3u);
    // The library resolves its indirect function itself, so from outside it is called like a plain
    // function.
    if (elf::elf_st_type(sym.st_info) == elf::STT_ZOV_IFUNC)
      sym.st_info = elf::elf_st_info(bind, elf::STT_FUNC);
    if (sym.st_name >= names_size) {
      object->report_error(_("bad symbol name offset %u at %zu"), sym.st_name, i);
      continue;
    }
    const char* name = names + sym.st_name;
    unsigned shndx = sym.st_shndx;
    bool is_ordinary = true;
    if (shndx >= elf::SHN_LORESERVE && shndx != elf::SHN_XINDEX) {
      is_ordinary = false;
    } else if (shndx == elf::SHN_XINDEX) {
      shndx = object->resolve_extended_shndx(static_cast<unsigned>(i), &is_ordinary);
      is_ordinary = true;
    }
    bool is_defined_here = shndx != elf::SHN_UNDEF;
    if (is_defined_here) ++*defined;

    Key name_key = 0, version_key = 0;
    Sized_global_symbol<size>* res;
    if (versym == nullptr) {
      name = namepool_.add_cstring(name, true, &name_key);
      res = add_from_object<size>(object, name, name_key, nullptr, 0, false, sym, shndx,
                                  is_ordinary, shndx);
    } else {
      unsigned v = elf::Endian<big>::r16(versym + 2 * i);
      // The top bit marks a version that is not the default and the other 15 are the index: 0x8003
      // means hidden, version 3.
      bool hidden = (v & 0x8000) != 0;
      v &= 0x7fff;
      // Index 0 marks a symbol local to the library, so a definition with it is passed over. An
      // undefined symbol with index 0 goes on as an unversioned reference.
      if (v == 0 && is_defined_here) continue;
      name = namepool_.add_cstring(name, true, &name_key);
      // Indexes 0 and 1 name no version. From 2 on the index comes from the file, so both its
      // range and its entry are checked before use.
      if (v >= 2) {
        if (v >= version_map.size()) {
          object->report_error(_("versym for symbol %zu out of range: %u"), i, v);
          continue;
        }
        if (version_map[v] == nullptr) {
          object->report_error(_("versym for symbol %zu has no name: %u"), i, v);
          continue;
        }
        const char* version = namepool_.add_cstring(version_map[v], true, &version_key);
        // An absolute symbol named like its own version is the marker for the version itself, and
        // is entered without one. Comparing the keys is enough, as both strings come from the same
        // pool.
        if (!is_ordinary && shndx == elf::SHN_ABS && name_key == version_key)
          res = add_from_object<size>(object, name, name_key, nullptr, 0, false, sym,
                                      elf::SHN_ABS, false, elf::SHN_ABS);
        else
          res = add_from_object<size>(object, name, name_key, version, version_key,
                                      !hidden && is_defined_here, sym, shndx, is_ordinary,
                                      shndx);
      } else {
        res = add_from_object<size>(object, name, name_key, nullptr, 0, false, sym, shndx,
                                    is_ordinary, shndx);
      }
    }
    if (res == nullptr) continue;
    // Only when this library's symbol won the resolution; otherwise the symbol describes another
    // file's definition, and neither step would be true of it.
    if (res->origin() == ORIGIN_OBJECT && res->object() == object) {
      if (is_defined_here && is_ordinary && elf::elf_st_type(sym.st_info) == elf::STT_OBJECT)
        candidates.push_back(res);
      if ((raw.st_other & 3) == elf::STV_PROTECTED) res->shared_definition_protected_ = true;
    }
    if (out != nullptr) (*out)[i] = res;
  }
  link_weak_aliases<size>(&candidates);
}

// Links symbols of one shared object that share an address into a ring through weak_aliases_, so
// that from any of them the others can be reached. The list passed in is sorted and cut down in
// the process.
template <int size>
void Global_symbol_table::link_weak_aliases(std::vector<Sized_global_symbol<size>*>* v) {
  // A later symbol of the same object may have defined a candidate again
  // outside any section, or the same symbol may stand twice: only the
  // symbols still defined in a section of the object are linked, once.
  v->erase(std::remove_if(v->begin(), v->end(),
                          [](const Sized_global_symbol<size>* s) {
                            bool ordinary;
                            s->shndx(&ordinary);
                            return !ordinary;
                          }),
           v->end());
  if (v->empty()) return;
  // Sorts by section, then value, so aliases stand side by side, with weak ones first in each
  // group. The name settles the rest, which keeps the order the same from run to run.
  std::sort(v->begin(), v->end(), [](const Sized_global_symbol<size>* a,
                                     const Sized_global_symbol<size>* b) {
    bool oa, ob;
    unsigned sa = a->shndx(&oa), sb = b->shndx(&ob);
    vantor_assert(oa && ob);
    if (sa != sb) return sa < sb;
    if (a->value() != b->value()) return a->value() < b->value();
    if (a->binding() != b->binding()) {
      if (a->binding() == elf::STB_WEAK) return true;
      if (b->binding() == elf::STB_WEAK) return false;
    }
    return strcmp(a->name(), b->name()) < 0;
  });
  v->erase(std::unique(v->begin(), v->end()), v->end());
  auto same_place = [](const Sized_global_symbol<size>* a, const Sized_global_symbol<size>* b) {
    bool o;
    return a->shndx(&o) == b->shndx(&o) && a->value() == b->value();
  };
  for (size_t i = 0; i < v->size();) {
    Sized_global_symbol<size>* first = (*v)[i];
    // Because weak symbols come first, a group whose first member is not weak has none and gets no
    // ring; its members are passed one by one. A symbol alone at its address gets none either.
    if (first->binding() != elf::STB_WEAK || i + 1 >= v->size() ||
        !same_place(first, (*v)[i + 1])) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < v->size() && same_place(first, (*v)[j])) ++j;
    for (size_t k = i; k < j; ++k) {
      // Each member points to the next and the last back to the first: three aliases a, b, c give
      // a to b, b to c, c to a.
      weak_aliases_[(*v)[k]] = (*v)[k + 1 < j ? k + 1 : i];
      (*v)[k]->has_alias_ring_ = true;
    }
    i = j;
  }
}

// The adders are templates defined in this source file, so each size and byte order a target can
// have is instantiated below for callers elsewhere.
#define VANTOR_INSTANTIATE_ADDERS(size, big)                                                  \
  template void Global_symbol_table::add_from_relobj<size, big>(                             \
      Relobj*, const unsigned char*, size_t, size_t, const char*, size_t,                    \
      const Symbol_name_hash*, std::vector<Global_symbol*>*, size_t*);                       \
  template void Global_symbol_table::add_from_dynobj<size, big>(                             \
      Dynobj*, const unsigned char*, size_t, const char*, size_t, const unsigned char*,      \
      size_t, const std::vector<const char*>&, std::vector<Global_symbol*>*, size_t*);
VANTOR_INSTANTIATE_ADDERS(32, false)
VANTOR_INSTANTIATE_ADDERS(32, true)
VANTOR_INSTANTIATE_ADDERS(64, false)
VANTOR_INSTANTIATE_ADDERS(64, true)
#undef VANTOR_INSTANTIATE_ADDERS

}  // namespace vantor
